// The update check runs once per page load beside the start calls. Until the
// updater facility is in place it asks nothing.

let update_check_started = false;

export function check_for_update(): void {
  if (update_check_started) return;
  update_check_started = true;
}

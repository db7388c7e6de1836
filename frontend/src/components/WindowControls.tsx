// The page's own minimize, maximize and close buttons: the window has no native
// frame. Their labels are fixed English, like the system's own window buttons.

import { window_command } from "../shell";
import { Icon, type IconName } from "./Icon";

const buttons: { label: string; command: string; icon: IconName; size: number; extra?: string }[] = [
  { label: "Minimize", command: "minimize", icon: "win-minimize", size: 11 },
  { label: "Maximize", command: "toggle_maximize", icon: "win-maximize", size: 10 },
  { label: "Close", command: "close", icon: "win-close", size: 11, extra: "close" },
];

export function WindowControls() {
  return (
    <div className="win-controls">
      {buttons.map((b) => (
        <button
          key={b.command}
          type="button"
          className={b.extra ? `win-btn ${b.extra}` : "win-btn"}
          title={b.label}
          aria-label={b.label}
          onClick={() => {
            window_command(b.command).catch(() => {});
          }}
        >
          <Icon name={b.icon} size={b.size} />
        </button>
      ))}
    </div>
  );
}

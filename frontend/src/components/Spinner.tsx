export function Spinner({ small = false }: { small?: boolean }) {
  return <span className={small ? "spinner sm" : "spinner"} aria-hidden="true" />;
}

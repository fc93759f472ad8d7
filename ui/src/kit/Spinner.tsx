import { joinClasses } from "./text";

export function Spinner({ size = 16, className }: { size?: number; className?: string }) {
  return (
    <span
      role="status"
      aria-label="loading"
      className={joinClasses(
        "inline-block shrink-0 animate-spin rounded-full border-2 border-current border-r-transparent [animation-duration:1s]",
        className,
      )}
      style={{ width: size, height: size }}
    />
  );
}

import { useLayoutEffect, useRef, useState, type RefObject } from "react";

/** The width laid out for when the element has no measurable width (no layout engine). */
export const default_gallery_width = 1100;

/**
 * The element's inner width, or null until it has been measured. It is
 * measured once the element is on the page and before it is first painted, so
 * the caller can leave the element empty until then and lay out its content
 * once, for the real width. A resize observer then follows it for as long as
 * the element is on the page.
 */
export function useMeasuredWidth<E extends HTMLElement>(): [RefObject<E | null>, number | null] {
  const ref = useRef<E>(null);
  const [width, set_width] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const style = getComputedStyle(el);
    const inner = el.clientWidth - parseFloat(style.paddingLeft || "0") - parseFloat(style.paddingRight || "0");
    set_width(inner > 0 ? inner : default_gallery_width);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver((entries) => {
      const w = entries[entries.length - 1].contentRect.width;
      if (w > 0) set_width(w);
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return [ref, width];
}

// Tiles fade in when they join the gallery. Rows are built as they come near
// the view, so a tile built later takes its fade up where it would be had it
// been built with the others: those reached by scrolling are mostly past it
// and show at once, as they would in a gallery built whole.

import { useEffect, useState } from "react";

/**
 * When each place of a list of `count` items joined the gallery, on
 * `performance.now()`'s clock. A place is given its time after the render that
 * first shows it, so until then it has none: it joins as it is drawn.
 */
export function useJoinTimes(count: number): readonly number[] {
  const [times, set_times] = useState<readonly number[]>([]);
  useEffect(() => {
    if (times.length === count) return;
    const now = performance.now();
    const next = times.slice(0, count);
    while (next.length < count) next.push(now);
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a place's time is known only once the render that shows it is committed; taking it in render made render impure
    set_times(next);
  }, [count, times]);
  return times;
}

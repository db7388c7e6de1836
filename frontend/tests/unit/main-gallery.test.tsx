import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { Profiler, StrictMode, Suspense, startTransition, use, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../../src/i18n";
import { covers_per_frame } from "../../src/screens/main/coverRequests";
import { Gallery } from "../../src/screens/main/Gallery";
import type { GalleryItem } from "../../src/screens/main/galleryItems";

const album = (i: number, src: string | null = null): GalleryItem => ({
  kind: "album",
  id: `a${i}`,
  src,
  title: `Album ${i}`,
  count: 1,
  videos: 0,
  virtual: false,
});

// Frames run only when the test says so; a frame callback cancelled does not run.
let frames = new Map<number, FrameRequestCallback>();
let frame_ids = 0;
function next_frame() {
  const due = [...frames.values()];
  frames = new Map();
  act(() => due.forEach((f) => f(performance.now())));
}

beforeEach(() => {
  frames = new Map();
  vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => {
    frames.set(++frame_ids, f);
    return frame_ids;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => frames.delete(id));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  setLocale("en");
});

const on_toggle = () => {};

// Strict mode renders twice and mounts twice, as concurrent rendering may:
// the gallery must show and ask for the same either way.
function show(items: GalleryItem[], selected = new Set<string>()) {
  let commits = 0;
  const ui = (sel: Set<string>) => (
    <StrictMode>
      <Profiler id="gallery" onRender={() => commits++}>
        <Gallery items={items} selected={sel} onToggle={on_toggle} emptyHint="none" />
      </Profiler>
    </StrictMode>
  );
  const view = render(ui(selected));
  return { ...view, commits: () => commits, select: (sel: Set<string>) => view.rerender(ui(sel)) };
}

/**
 * The gallery under a host whose lists arrive in transitions; the list
 * `dropped` suspends a sibling for good, so a render with it is never shown.
 */
function show_in_transitions(first: GalleryItem[], dropped: GalleryItem[]) {
  const never = new Promise<never>(() => {});
  function Waits({ on }: { on: boolean }) {
    if (on) use(never);
    return null;
  }
  let give: (items: GalleryItem[]) => void = () => {};
  let select: (ids: Set<string>) => void = () => {};
  function Host() {
    const [items, set_items] = useState(first);
    const [selected, set_selected] = useState(new Set<string>());
    give = (next) => startTransition(() => set_items(next));
    select = set_selected;
    return (
      <Suspense fallback={null}>
        <Gallery items={items} selected={selected} onToggle={on_toggle} emptyHint="none" />
        <Waits on={items === dropped} />
      </Suspense>
    );
  }
  const view = render(
    <StrictMode>
      <Host />
    </StrictMode>,
  );
  return {
    container: view.container,
    give: (items: GalleryItem[]) => give(items),
    select: (ids: Set<string>) => select(ids),
  };
}

const widths = (container: HTMLElement) =>
  [...container.querySelectorAll<HTMLElement>(".tile")].map((t) => t.style.width);

function load(img: HTMLImageElement, width: number, height: number) {
  Object.defineProperty(img, "naturalWidth", { value: width, configurable: true });
  Object.defineProperty(img, "naturalHeight", { value: height, configurable: true });
  fireEvent.load(img);
}

describe("Gallery", () => {
  it("takes the sizes of images that load in one frame together, at that frame", () => {
    const { container, commits } = show(Array.from({ length: 6 }, (_, i) => album(i, `/c${i}.jpg`)));
    expect(widths(container)).toEqual(Array(6).fill("360px"));
    next_frame(); // the covers past the first frame's share are asked for
    const before = commits();
    const imgs = [...container.querySelectorAll("img")];
    load(imgs[0], 600, 100);
    load(imgs[1], 600, 100);
    load(imgs[2], 600, 100);
    // Nothing moves until the frame, and then the gallery is laid out once for all three.
    expect(widths(container)).toEqual(Array(6).fill("360px"));
    expect(commits()).toBe(before);
    next_frame();
    expect(commits()).toBe(before + 1);
    expect(widths(container)).toEqual(["1100px", "1100px", "1100px", "360px", "360px", "360px"]);
    // The same sizes again change nothing.
    load(container.querySelector('.tile[data-id="a0"] img')!, 601, 100);
    next_frame();
    expect(commits()).toBe(before + 1);
  });

  it("redraws only the tile whose selection changed", () => {
    // A tile reads its item's image address each time it is drawn.
    let reads: string[] = [];
    const items = Array.from({ length: 12 }, (_, i) => {
      const item = album(i);
      return Object.defineProperty(item, "src", {
        get: () => {
          reads.push(item.id);
          return null;
        },
      });
    });
    const { container, select } = show(items);
    expect(reads).toContain("a11");
    reads = [];
    select(new Set(["a4"]));
    expect(new Set(reads)).toEqual(new Set(["a4"]));
    expect(container.querySelector('.tile[data-id="a4"]')?.className).toBe("tile sel");
    reads = [];
    select(new Set(["a4", "a9"]));
    expect(new Set(reads)).toEqual(new Set(["a9"]));
  });

  it("shows the tiles' texts in a newly chosen language", () => {
    const { container } = show([album(1)]);
    expect(container.querySelector(".tile-count")?.textContent).toBe("1 photo");
    act(() => setLocale("de"));
    expect(container.querySelector(".tile-count")?.textContent).toBe("1 Foto");
  });

  it("builds the rows near the view and keeps the height of them all", () => {
    const { container } = show(Array.from({ length: 2000 }, (_, i) => album(i)));
    const gallery = container.querySelector<HTMLElement>(".gallery")!;
    // Rows of three albums of 248 px at 1100 px, the last of two at 258 px; each with the gap below.
    expect(gallery.style.height).toBe(`${666 * 258 + 268}px`);
    const tiles = container.querySelectorAll(".tile").length;
    expect(tiles).toBeGreaterThan(0);
    expect(tiles).toBeLessThan(100);
    expect(container.querySelector('.tile[data-id="a0"]')).not.toBeNull();
  });

  it("moves only the tiles that change rows when a size is learnt", () => {
    const { container } = show(Array.from({ length: 6 }, (_, i) => album(i, `/c${i}.jpg`)));
    const tile = (id: string) => container.querySelector(`.tile[data-id="${id}"]`);
    const [a0, a3] = [tile("a0"), tile("a3")];
    // A wide first cover takes the first row alone; a1 and a2 move down to the second row.
    load(a0!.querySelector("img")!, 600, 100);
    next_frame();
    const rows = [...container.querySelectorAll(".g-row")].map((r) =>
      [...r.children].map((t) => t.getAttribute("data-id")),
    );
    expect(rows).toEqual([["a0"], ["a1", "a2", "a3"], ["a4", "a5"]]);
    expect(tile("a0")).toBe(a0);
    expect(tile("a3")).toBe(a3);
  });

  it("gives a tile built as it comes near the view the fade it would have been in", () => {
    let now = 1000;
    vi.spyOn(performance, "now").mockImplementation(() => now);
    const { container } = show(Array.from({ length: 2000 }, (_, i) => album(i)));
    const gallery = container.querySelector<HTMLElement>(".gallery")!;
    const scroll_to = (row: number) => {
      gallery.getBoundingClientRect = () => ({ top: -row * 258 }) as DOMRect;
      act(() => window.dispatchEvent(new Event("scroll")));
    };
    const fade = (id: string) => {
      const style = container.querySelector<HTMLElement>(`.tile[data-id="${id}"]`)!.style;
      return [style.animationName, style.animationDelay];
    };
    // The first tiles fade in as the CSS has it.
    expect(fade("a0")).toEqual(["", ""]);
    const cases: [number, number, string, string[]][] = [
      [1120, 100, "a300", ["", "-120ms"]],
      [1299, 200, "a600", ["", "-299ms"]],
      [1300, 400, "a1200", ["none", ""]],
      [5000, 0, "a0", ["none", ""]],
    ];
    for (const [at, row, id, expected] of cases) {
      now = at;
      scroll_to(row);
      expect(fade(id)).toEqual(expected);
    }
  });

  it("asks for a few covers a frame, nearest the middle of the view first", () => {
    // Rows of three albums 258 px apart; the view (768 px high) is about rows 0 to 2, its middle in row 1.
    const { container } = show(Array.from({ length: 600 }, (_, i) => album(i, `/c${i}.jpg`)));
    const gallery = container.querySelector<HTMLElement>(".gallery")!;
    const asked = () =>
      [...container.querySelectorAll(".tile img[src]")].map((img) => img.closest(".tile")!.getAttribute("data-id"));
    const drawn = () => container.querySelectorAll(".tile").length;
    expect(asked()).toEqual(["a3", "a4", "a5"].slice(0, covers_per_frame));
    for (let frame = 1; asked().length < drawn(); frame++) {
      expect(asked().length).toBe(Math.min(drawn(), frame * covers_per_frame));
      next_frame();
    }
    // A view reached at a jump asks for its own covers first.
    next_frame();
    gallery.getBoundingClientRect = () => ({ top: -100 * 258 }) as DOMRect;
    act(() => window.dispatchEvent(new Event("scroll")));
    const far = asked().filter((id) => Number(id!.slice(1)) >= 300);
    expect(far).toEqual(["a303", "a304", "a305"].slice(0, covers_per_frame));
    // The rest of the view's covers come in the frames that follow, a share each.
    const left = drawn() - asked().length;
    expect(left).toBeGreaterThan(0);
    for (let frame = 0; frame < Math.ceil(left / covers_per_frame); frame++) next_frame();
    expect(asked().length).toBe(drawn());
    // Once every cover in view is asked for, the gallery waits for no more frames.
    next_frame();
    expect(frames.size).toBe(0);
  });

  it("asks for nothing and forgets nothing in a render that is never shown", async () => {
    // A list given in a transition that suspends elsewhere is rendered, then
    // dropped: the gallery goes on showing the list it had.
    const shown = Array.from({ length: 6 }, (_, i) => album(i, `/c${i}.jpg`));
    const dropped = Array.from({ length: 6 }, (_, i) => album(i + 100, `/d${i}.jpg`));
    const { container, give, select } = show_in_transitions(shown, dropped);
    const asked = () =>
      [...container.querySelectorAll(".tile img[src]")].map((img) => img.closest(".tile")!.getAttribute("data-id"));
    next_frame();
    expect(asked()).toEqual(shown.map((a) => a.id));
    await act(async () => give(dropped));
    expect(asked()).toEqual(shown.map((a) => a.id));
    // Drawn again, the gallery still shows every cover it had asked for.
    await act(async () => select(new Set(["a1"])));
    expect(container.querySelector(".tile.sel")?.getAttribute("data-id")).toBe("a1");
    expect(asked()).toEqual(shown.map((a) => a.id));
  });

  it("starts the fade of a tile when it is shown, not in a render that was dropped", async () => {
    let now = 1000;
    vi.spyOn(performance, "now").mockImplementation(() => now);
    const first = Array.from({ length: 3 }, (_, i) => album(i));
    const more = Array.from({ length: 6 }, (_, i) => album(i));
    const dropped = [...more];
    const { container, give } = show_in_transitions(first, dropped);
    const fade = (id: string) => {
      const style = container.querySelector<HTMLElement>(`.tile[data-id="${id}"]`)!.style;
      return [style.animationName, style.animationDelay];
    };
    await act(async () => give(dropped));
    expect(container.querySelectorAll(".tile")).toHaveLength(3);
    // Long after, the same places join for real: they fade in from the start.
    now = 5000;
    await act(async () => give(more));
    expect(["a3", "a4", "a5"].map(fade)).toEqual(Array(3).fill(["", ""]));
  });

  it("asks for no more covers when it draws again within a frame", () => {
    const items = Array.from({ length: 600 }, (_, i) => album(i, `/c${i}.jpg`));
    const { container, select } = show(items);
    const asked = () => container.querySelectorAll(".tile img[src]").length;
    expect(asked()).toBe(covers_per_frame);
    // A selection and a change of language draw again before the frame is over.
    select(new Set(["a4"]));
    expect(asked()).toBe(covers_per_frame);
    act(() => setLocale("de"));
    expect(asked()).toBe(covers_per_frame);
    next_frame();
    expect(asked()).toBe(2 * covers_per_frame);
    select(new Set());
    expect(asked()).toBe(2 * covers_per_frame);
    next_frame();
    expect(asked()).toBe(3 * covers_per_frame);
  });
});

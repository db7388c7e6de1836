import { describe, expect, it } from "vitest";
import {
  build_request,
  estimate_albums,
  item_count,
  local_start_time,
  selection_key,
  type Selection,
} from "../../src/backup/request";
import type { Album, SearchPhoto } from "../../src/types";

function album(id: string, photos: number, change: Partial<Album> = {}): Album {
  return {
    id,
    title: `Album ${id}`,
    photos,
    videos: 2,
    is_virtual: false,
    kind: "set",
    cover_url: "https://x/c.jpg",
    ...change,
  };
}

function hit(id: string): SearchPhoto {
  return {
    id,
    title: `Photo ${id}`,
    thumb_url: null,
    owner_name: "someone",
    license_id: "4",
    license: "CC BY 2.0",
    usable: true,
  };
}

const albums = [
  album("a", 3),
  album("b", 5),
  album("nis", 4, { title: "Not in a set", is_virtual: true, kind: "notinset" }),
];
const hits = [hit("p1"), hit("p2"), hit("p3")];
const choices = { size: "Large 1600", dest_dir: "/home/ada/Backup", started_at: "2026-03-07 09:05:00", lang: "de" };

const self: Selection = { albums, selected: new Set(["nis", "a"]) };
const user: Selection = { albums, selected: new Set(["b"]), ownerName: "bobr", ownerNsid: "35@N01" };
const search: Selection = {
  albums: [],
  searchPhotos: hits,
  selected: new Set(["p3", "p1", "gone"]),
  ownerName: "Search - cats",
};

describe("the request of each view", () => {
  const cases: [string, Selection, Record<string, unknown>][] = [
    [
      "own albums: no owner, no photos",
      self,
      {
        albums: [
          { id: "a", title: "Album a", is_virtual: false, kind: "set" },
          { id: "nis", title: "Not in a set", is_virtual: true, kind: "notinset" },
        ],
        size: "Large 1600",
        dest_dir: "/home/ada/Backup",
        open_when_done: false,
        started_at: "2026-03-07 09:05:00",
        lang: "de",
      },
    ],
    [
      "a member's albums: their name and nsid",
      user,
      {
        albums: [{ id: "b", title: "Album b", is_virtual: false, kind: "set" }],
        size: "Large 1600",
        dest_dir: "/home/ada/Backup",
        owner_name: "bobr",
        owner_nsid: "35@N01",
        open_when_done: false,
        started_at: "2026-03-07 09:05:00",
        lang: "de",
      },
    ],
    [
      "a search: the picked photos in the hits' order, no albums, no nsid",
      search,
      {
        albums: [],
        size: "Large 1600",
        dest_dir: "/home/ada/Backup",
        owner_name: "Search - cats",
        photos: [
          { id: "p1", title: "Photo p1" },
          { id: "p3", title: "Photo p3" },
        ],
        open_when_done: false,
        started_at: "2026-03-07 09:05:00",
        lang: "de",
      },
    ],
  ];
  it.each(cases)("%s", (_name, selection, expected) => {
    const req = build_request(selection, choices);
    // Exactly these keys: a key that does not apply is absent, never null.
    expect(Object.keys(req).sort()).toEqual(Object.keys(expected).sort());
    expect(req).toEqual(expected);
  });

  it("a search never carries an nsid, even when one is given", () => {
    expect("owner_nsid" in build_request({ ...search, ownerNsid: "35@N01" }, choices)).toBe(false);
  });
});

describe("what the selection counts", () => {
  const cases: [string, Selection, number][] = [
    ["albums by their photos, videos not added", self, 7],
    ["one album", user, 5],
    ["photos of a search by the ids selected", search, 3],
    ["albums of no photos", { albums: [album("z", 0)], selected: new Set(["z"]) }, 0],
    ["nothing selected", { albums, selected: new Set() }, 0],
  ];
  it.each(cases)("%s", (_name, selection, expected) => {
    expect(item_count(selection)).toBe(expected);
  });

  it("asks the estimate for the selected albums with their photo counts", () => {
    expect(estimate_albums(self)).toEqual([
      { id: "a", title: "Album a", count: 3 },
      { id: "nis", title: "Not in a set", count: 4 },
    ]);
  });

  it("keys the selection by its members, not their order", () => {
    expect(selection_key(new Set(["b", "a", "10", "9"]))).toBe("10,9,a,b");
    expect(selection_key(new Set(["a", "b"]))).toBe(selection_key(new Set(["b", "a"])));
    expect(selection_key(new Set())).toBe("");
  });
});

describe("the local start time", () => {
  const cases: [Date, string][] = [
    [new Date(2026, 2, 7, 9, 5, 0), "2026-03-07 09:05:00"],
    [new Date(2026, 11, 31, 23, 59, 59), "2026-12-31 23:59:59"],
    [new Date(2027, 0, 1, 0, 0, 1), "2027-01-01 00:00:01"],
  ];
  it.each(cases)("%s", (date, expected) => {
    expect(local_start_time(date)).toBe(expected);
  });

  it("reads the clock when given no time", () => {
    expect(local_start_time()).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
  });
});

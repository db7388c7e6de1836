import { describe, expect, it } from "vitest";
import { login_strip_photos, strip_photo_url, strip_tint, today_text } from "../../src/screens/loginStrip";

describe("the sign-in strip", () => {
  it.each([
    [new Date(2026, 2, 7, 0, 0, 1), "2026-03-07"],
    [new Date(2026, 11, 31, 23, 59, 59), "2026-12-31"],
    [new Date(999, 0, 1, 12), "0999-01-01"],
  ])("today_text of %s is %s", (date, expected) => {
    expect(today_text(date)).toBe(expected);
  });

  it("seeds run from slot 1 to 6 with each slot's size", () => {
    const urls = login_strip_photos.map((slot, i) => strip_photo_url(i + 1, slot, "2026-03-07"));
    expect(urls[0]).toBe("/seed/tarnwick-login-1-2026-03-07/420/300");
    expect(urls[5]).toBe("/seed/tarnwick-login-6-2026-03-07/420/300");
    expect(urls[1]).toBe("/seed/tarnwick-login-2-2026-03-07/300/320");
  });

  it("every third slot is mint, every other second slot peach, the rest pink", () => {
    expect([1, 2, 3, 4, 5, 6].map(strip_tint)).toEqual(["pink", "peach", "mint", "peach", "pink", "mint"]);
  });
});

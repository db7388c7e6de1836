import { describe, expect, it } from "vitest";
import { shows_window_controls } from "../../src/screens/main/TopBar";

describe("window buttons on the main screen", () => {
  const cases: [string, boolean][] = [
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15", true],
    [
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0",
      true,
    ],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko)", false],
  ];
  it.each(cases)("%s: %s", (ua, shown) => {
    expect(shows_window_controls(ua)).toBe(shown);
  });
});

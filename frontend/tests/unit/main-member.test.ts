import { describe, expect, it } from "vitest";
import { initials, member_colour, member_colours } from "../../src/screens/main/member";

describe("initials", () => {
  const cases: [string, string][] = [
    ["Zuz Vadoreze Rizu", "ZR"],
    ["Ada Lovelace", "AL"],
    ["ada", "AD"],
    ["a", "A"],
    ["  ada \t lovelace\n", "AL"],
    ["émile zola", "ÉZ"],
    ["", "?"],
    ["   ", "?"],
    ["ß", "SS"],
  ];
  it.each(cases)("%j gives %j", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});

describe("member_colour", () => {
  // Known answers of the unsigned hash h = h * 31 + code unit (mod 2^32), entry h mod 6.
  const cases: [string, string][] = [
    ["", "#FF7AB6"],
    ["a", "#7C9CFF"],
    ["12@N01", "#52CFA6"],
    // Long enough that a signed 32-bit hash goes negative and would index before the list.
    ["35468159852@N01", "#FFB454"],
    ["99999999999@N99", "#FFB454"],
    ["flickr-member-with-a-long-nsid@N07", "#FF7AB6"],
  ];
  it.each(cases)("%j gives %s", (nsid, expected) => {
    expect(member_colour(nsid)).toBe(expected);
  });

  it("always gives one of the six colours, the same each time", () => {
    for (let n = 1; n < 400; n += 7) {
      const nsid = `${"9".repeat(n)}@N0${n % 10}`;
      expect(member_colours).toContain(member_colour(nsid));
      expect(member_colour(nsid)).toBe(member_colour(nsid));
    }
  });
});

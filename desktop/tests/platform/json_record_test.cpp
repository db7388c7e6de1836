/*
 * Checks the JSON layer against its reading and writing rules. parse_strict refuses a BOM,
 * trailing text, NUL bytes, bad UTF-8, nesting past 128 levels and repeated keys, where keys are
 * compared after decoding. parse_json keeps all of those rules but lets a later repeated key
 * replace the earlier value. The tests then cover dump_compact and dump_pretty output, the wording
 * describe_unexpected gives to values, read_record mapping an object or array onto FieldSpec
 * readers, json_u32's lenient numbers, and pointer lookups that return nullptr or "" instead of
 * throwing.
 */
#include "platform/json_record.hpp"

#include <array>

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(ParseStrict, AcceptsAndRefusesByTheReadingRules) {
  struct Case {
    std::string_view text;
    bool ok;
    std::string_view error_part;
  };
  // 129 nested arrays are refused while 128 are accepted, which pins the depth limit at exactly
  // 128.
  static const std::string deep = std::string(129, '[') + std::string(129, ']');
  static const std::string deep_ok = std::string(128, '[') + std::string(128, ']');
  // Space, tab, CR and LF may surround the value, but form feed is not JSON whitespace. The same
  // key in two different objects is not a duplicate.
  const std::array cases{
      Case{" \t\r\n{\"a\":1}\r\n ", true, ""},
      Case{"\xEF\xBB\xBF{}", false, ""},
      Case{"{\"a\":1,\"a\":2}", false, "duplicate field `a`"},
      Case{"{\"a\":{\"b\":1},\"b\":{\"b\":2}}", true, ""},
      Case{"{} x", false, ""},
      Case{"{}\f", false, ""},
      Case{"", false, ""},
      Case{deep, false, ""},
      Case{deep_ok, true, ""},
      Case{"\"\xff\"", false, ""},
  };
  for (const auto& [text, ok, error_part] : cases) {
    auto r = parse_strict(text);
    EXPECT_EQ(r.has_value(), ok) << text.substr(0, 40);
    // The error text is compared only for cases that name one.
    if (!r && !error_part.empty()) {
      EXPECT_EQ(r.error(), error_part);
    }
  }
}

TEST(ParseStrict, KeepsKeysInTextOrder) {
  auto r = parse_strict(R"({"z":1,"a":2,"m":3})");
  ASSERT_TRUE(r) << r.error();
  // Dumping gives the keys back as z, a, m, so keys keep their text order rather than being
  // sorted.
  EXPECT_EQ(dump_compact(*r), R"({"z":1,"a":2,"m":3})");
}

// Nothing after the value, not even behind a NUL byte, which the library's lexer would take for
// the end of the text; both readers refuse it.
TEST(ParseStrict, ANulByteIsNoEndOfTheText) {
  using namespace std::string_view_literals;
  // Each text hides a NUL after the value, before it, or inside a string; the strict reader and
  // the plain reader must both refuse every one.
  const std::array texts{
      "{\"last_download_dir\":\"/keep\"}\0{\"x\":1}"sv,
      "{}\0"sv,
      "{} \0 "sv,
      "\0{}"sv,
      "[\"a\0\"]"sv,
  };
  for (const std::string_view text : texts) {
    EXPECT_FALSE(parse_strict(text).has_value()) << testing::PrintToString(std::string(text));
    EXPECT_FALSE(parse_json(text).has_value()) << testing::PrintToString(std::string(text));
  }
}

// The index that finds repeated keys: keys compare as decoded text, per object at every depth,
// and an object of many keys still keeps them all in text order.
TEST(ParseStrict, RepeatedKeysAreFoundAtEveryDepthAndAfterDecoding) {
  struct Case {
    std::string text;
    std::string error;  // "" when the text reads
  };
  // Builds keys k0 through k19999, each followed by a comma, so appending one more key and "}"
  // closes a valid object. Repeating "k0" makes a duplicate, while "k20000" gives 20001 distinct
  // keys.
  std::string many = "{";
  for (int i = 0; i < 20000; ++i)
    many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  const std::array cases{
      Case{R"({"a":1,"b":2,"c":3,"a":4})", "duplicate field `a`"},
      Case{R"({"x":[1,{"y":{"k":1,"j":2,"k":3}}]})", "duplicate field `k`"},
      Case{R"({"\u0061":1,"a":2})", "duplicate field `a`"},
      Case{R"({"caf\u00e9":1,"café":2})", "duplicate field `café`"},
      Case{R"({"\/":1,"/":2})", "duplicate field `/`"},
      Case{R"({"\ud83d\ude00":1,"😀":2})", "duplicate field `😀`"},
      Case{many + "\"k0\":0}", "duplicate field `k0`"},
      Case{many + "\"k20000\":0}", ""},
      Case{R"({"k":{"k":{"k":1}},"j":{"k":2}})", ""},
      Case{R"([{"k":1},{"k":2}])", ""},
      Case{R"({"a":1,"A":2,"a ":3})", ""},
  };
  for (const auto& [text, error] : cases) {
    auto r = parse_strict(text);
    EXPECT_EQ(r.has_value(), error.empty()) << text.substr(0, 60);
    if (!r) {
      EXPECT_EQ(r.error(), error) << text.substr(0, 60);
    }
  }
  auto big = parse_strict(many + "\"k20000\":0}");
  ASSERT_TRUE(big) << big.error();
  ASSERT_EQ(big->size(), 20001u);
  EXPECT_EQ(big->begin().key(), "k0");
  // Stepping back from end() gives the last key, which proves the 20001 keys stay in text order.
  EXPECT_EQ((--big->end()).key(), "k20000");
  EXPECT_EQ(big->at("k12345"), 12345);
}

// Plain JSON, as the server's answers are read: a repeated key takes the later value in the
// first one's place; every other rule of the strict reader stands.
TEST(ParseJson, RepeatedKeysTakeTheLaterValue) {
  auto r = parse_json(R"({"stat":"fail","n":1,"stat":"ok","o":{"k":[1],"k":{"deep":true}}})");
  ASSERT_TRUE(r) << r.error();
  // The later "stat" value lands in the first one's position, ahead of n. The nested "k" is
  // replaced by the object as a whole.
  EXPECT_EQ(dump_compact(*r), R"({"stat":"ok","n":1,"o":{"k":{"deep":true}}})");
  // A trailing comma is refused by the plain reader as well.
  for (std::string_view text : {"\xEF\xBB\xBF{}", "{} x", "", "{\"a\":1,}"}) {
    EXPECT_FALSE(parse_json(text).has_value()) << text;
  }
  EXPECT_FALSE(parse_json(std::string(129, '[') + std::string(129, ']')).has_value());
}

TEST(DumpCompact, EscapesOnlyQuoteBackslashAndControls) {
  Json v = {{"t", std::string("a\"b\\c/d\x01\b\t\n\f\r\x1f\x7f\xc3\xa9")}};
  EXPECT_EQ(dump_compact(v), "{\"t\":\"a\\\"b\\\\c/d\\u0001\\b\\t\\n\\f\\r\\u001f\x7f\xc3\xa9\"}");
}

TEST(DumpPretty, TwoSpaceLayoutWithEmptyLists) {
  Json v = Json::object();
  v["a"] = nullptr;
  v["b"] = Json::array();
  v["c"] = Json::array({Json{{"x", "1"}}});
  // Uses a two-space indent per level, ": " after keys, and [] for an empty array.
  EXPECT_EQ(dump_pretty(v),
            "{\n  \"a\": null,\n  \"b\": [],\n  \"c\": [\n    {\n      \"x\": \"1\"\n    }\n  ]\n}");
}

TEST(DescribeUnexpected, NamesValuesAsTheMessagesDo) {
  const std::array<std::pair<std::string_view, std::string_view>, 8> cases{{
      {"null", "null"},
      {"true", "boolean `true`"},
      {"5", "integer `5`"},
      {"-5", "integer `-5`"},
      {"1.5", "floating point `1.5`"},
      {"\"a\\\"b\"", "string \"a\\\"b\""},
      {"[1]", "sequence"},
      {"{}", "map"},
  }};
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(describe_unexpected(*parse_strict(text)), want) << text;
  }
}

struct Pair {
  std::string a;
  std::optional<std::string> b;
  bool c = false;
};

// Each FieldSpec holds a key, whether it is required, and a reader that fills p through a captured
// reference. read_record uses "Pair" in its messages.
Status read_pair(const Json& v, Pair& p) {
  const std::array<FieldSpec, 3> fields{{
      {"a", true, [&](const Json& x) { return read_string(x, p.a); }},
      {"b", false, [&](const Json& x) { return read_opt_string(x, p.b); }},
      {"c", false, [&](const Json& x) { return read_bool(x, p.c); }},
  }};
  return read_record(v, "Pair", fields);
}

TEST(ReadRecord, ObjectAndArrayForms) {
  struct Case {
    std::string_view text;
    std::string_view error;  // empty: reads
  };
  // Unknown keys, even nested ones, are ignored, and key names are case-sensitive. null is refused
  // for a required string and for a bool. In the array form, fields are taken by position: 1 to 3
  // elements read, 0 is too short, and 4 is too many. Any value that is neither an object nor an
  // array is refused as the wrong type.
  const std::array cases{
      Case{R"({"a":"x"})", ""},
      Case{R"({"c":true,"zz":[1,{"q":null}],"a":"x","b":null})", ""},
      Case{R"({"b":"y"})", "missing field `a`"},
      Case{R"({"A":"x"})", "missing field `a`"},
      Case{R"({"a":null})", "invalid type: null, expected a string"},
      Case{R"({"a":"x","c":null})", "invalid type: null, expected a boolean"},
      Case{R"({"c":1,"a":"x"})", "invalid type: integer `1`, expected a boolean"},
      Case{R"(["x"])", ""},
      Case{R"(["x",null,false])", ""},
      Case{R"([])", "invalid length 0, expected struct Pair with 3 elements"},
      Case{R"(["x",null,false,1])", "invalid length 4, expected fewer elements in array"},
      Case{R"("x")", "invalid type: string \"x\", expected struct Pair"},
      Case{R"(null)", "invalid type: null, expected struct Pair"},
  };
  for (const auto& [text, error] : cases) {
    Pair p;
    auto r = read_pair(*parse_strict(text), p);
    if (error.empty()) {
      EXPECT_TRUE(r) << text << ": " << r.error();
      // Every case that reads supplies "x" for a.
      EXPECT_EQ(p.a, "x");
    } else {
      ASSERT_FALSE(r) << text;
      EXPECT_EQ(r.error(), error) << text;
    }
  }
}

TEST(JsonU32, LenientNumbers) {
  struct Case {
    std::string_view text;
    std::optional<uint32_t> want;
  };
  // Strings may hold a decimal number with one optional '+' and leading zeros. A minus sign,
  // spaces, a fraction, an empty string, or a string above 4294967295 gives no value, and so does
  // a fractional, negative or exponent number.
  const std::array cases{
      Case{"7", 7},           Case{"\"7\"", 7},          Case{"\"+7\"", 7},
      Case{"\"007\"", 7},     Case{"\"-7\"", {}},        Case{"\" 7\"", {}},
      Case{"\"7 \"", {}},     Case{"\"7.0\"", {}},       Case{"\"+\"", {}},
      Case{"\"++7\"", {}},    Case{"\"\"", {}},          Case{"7.5", {}},
      Case{"-7", {}},         Case{"1e2", {}},           Case{"4294967295", 4294967295u},
      Case{"\"4294967295\"", 4294967295u},               Case{"\"4294967296\"", {}},
      Case{"4294967296", 0},  Case{"4294967297", 1},     Case{"true", {}},
      Case{"null", {}},       Case{"[]", {}},            Case{"18446744073709551616", {}},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(json_u32(*parse_strict(text)), want) << text;
  }
  EXPECT_EQ(json_u32(nullptr), std::nullopt);
}

TEST(JsonAt, PointersNeverThrow) {
  // In a pointer, ~0 stands for ~ and ~1 for /.
  auto v = *parse_strict(R"({"a":{"b":[10,{"c":"x"}]},"t~/":"y"})");
  EXPECT_EQ(json_str(v, "/a/b/1/c"), "x");
  EXPECT_EQ(json_str(v, "/t~0~1"), "y");
  EXPECT_EQ(json_at(v, "/a/b/2"), nullptr);
  // An index with a leading zero, an index past the end, stepping into a number, and a path
  // without a leading slash all give nullptr. json_str on an object gives "".
  EXPECT_EQ(json_at(v, "/a/b/01"), nullptr);
  EXPECT_EQ(json_at(v, "/a/b/0/c"), nullptr);
  EXPECT_EQ(json_str(v, "/a"), "");
  EXPECT_EQ(json_at(v, "a"), nullptr);
}

}  // namespace
}  // namespace tw

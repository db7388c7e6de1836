// Strict JSON text and record reading shared by every unit.
//
// Records cross the page, the server and the disk as JSON. Reading follows one rule set:
// keys compared exactly, unknown keys skipped, a key given twice an error, defaults only for
// absent keys, null only where a field is optional, and (where a record allows it) the
// positional array form. Messages follow the wording the page and the tests rely on:
// "missing field `k`", "duplicate field `k`", "invalid type: {found}, expected {what}",
// "invalid length {n}, expected ...".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace tw {

// Objects keep their keys in text order (when read) and in insertion order (when written).
using Json = nlohmann::ordered_json;

// Parses one JSON value from `text`, the whole text. Only blanks, tabs, CR and LF may stand
// around it (anything else after the value fails the read, a NUL byte included); a leading
// byte-order mark is refused, a key given twice in one object fails with "duplicate field `k`",
// and nesting deeper than 128 levels is refused. Linear in the text. Never throws.
Result<Json> parse_strict(std::string_view text);

// The same reading as parse_strict, except that a key given twice is no fault: the later value
// stands in the first one's place. For answers read as plain JSON (Flickr's, through the server).
Result<Json> parse_json(std::string_view text);

// Appends `key` to an object without looking for it first (ordered_json's keyed insert searches
// every key). The caller makes sure the key is not there yet, as when it builds the object from
// a map.
void append_new_member(Json& object, std::string key, Json value);

// Compact JSON: no blank or line break; only '"', '\\' and U+0000..U+001F are escaped
// (\b \t \n \f \r, else \u00xx in lower case); non-ASCII as UTF-8 bytes; '/' not escaped.
std::string dump_compact(const Json& value);

// Pretty JSON with a two-space indent, "key": value, "[]" for empty lists, no final line end.
std::string dump_pretty(const Json& value);

// How a reader names a value it did not expect: null, boolean `true`, integer `5`,
// floating point `1.5`, string "abc", sequence, map.
std::string describe_unexpected(const Json& value);

// "invalid type: {describe_unexpected(found)}, expected {expected}".
std::string invalid_type(const Json& found, std::string_view expected);

// ---- field readers: each stores into `out` or gives the message of the fault ----
Status read_string(const Json& v, std::string& out);                     // expected a string
Status read_opt_string(const Json& v, std::optional<std::string>& out);  // null reads as none
Status read_bool(const Json& v, bool& out);                              // expected a boolean
Status read_u64(const Json& v, uint64_t& out);                           // expected u64
Status read_opt_u64(const Json& v, std::optional<uint64_t>& out);        // null reads as none

template <typename T>
using ElementReader = std::function<Status(const Json&, T&)>;

// A JSON array, element by element; the first bad element ends the reading.
template <typename T>
Status read_list(const Json& v, std::vector<T>& out, const ElementReader<T>& element) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<T> items;
  items.reserve(v.size());
  for (const Json& e : v) {
    T item{};
    if (auto r = element(e, item); !r) return r;
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return {};
}

Status read_string_list(const Json& v, std::vector<std::string>& out);

// One field of a record: its key, whether it must be present, and how its value is read.
struct FieldSpec {
  std::string_view key;
  bool required;
  std::function<Status(const Json&)> read;
};

// Reads a record given as an object (keys in any order) or, when `allow_array` is set, as an
// array of its field values in field order. Required fields that are absent are reported in
// field order. `name` is the record's type name as messages give it ("DownloadRequest").
Status read_record(const Json& v, std::string_view name, std::span<const FieldSpec> fields,
                   bool allow_array = true);

// ---- lookups in Flickr's answers, which never throw ----

// RFC 6901 pointer lookup; nullptr when any step is missing or of another type.
const Json* json_at(const Json& root, std::string_view pointer);

// The text at `pointer`, or "" when missing or not a string.
std::string json_str(const Json& root, std::string_view pointer);

// The lenient number of Flickr's answers: an unsigned JSON integer below 2^64 gives its low
// 32 bits; a string of an optional '+' and decimal digits up to 4294967295 gives its value;
// anything else gives none.
std::optional<uint32_t> json_u32(const Json& value);
std::optional<uint32_t> json_u32(const Json* value);

}  // namespace tw

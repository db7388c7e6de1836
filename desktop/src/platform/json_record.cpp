/*
 * Parses JSON text into ordered_json through a SAX builder that caps nesting, refuses a leading
 * byte-order mark and NUL bytes, and either refuses keys given twice or lets the later value win.
 * parse_strict and parse_json differ only in that choice. The builder keeps a stack of open
 * containers, each object with a hash from key to member position, so both the duplicate check and
 * insertion stay linear. The remaining functions read parsed values: field readers fill outputs or
 * return messages built by invalid_type, read_record matches FieldSpec lists against an object or
 * a positional array, and json_at, json_str and json_u32 look values up without throwing.
 */
#include "platform/json_record.hpp"

#include <charconv>
#include <cstdio>
#include <iterator>
#include <unordered_map>

namespace tw {
namespace {

// Nesting deeper than this is refused by every strict reading.
constexpr size_t kMaxJsonDepth = 128;
// Set when a start callback would open level 129; the 129th nested `[` is refused.
constexpr std::string_view kJsonDepthFault = "recursion limit exceeded";

enum class DuplicateKeys {
  Refuse,     // the strict reading of records
  LaterWins,  // plain JSON, as a server's answer is read
};

// Builds the value like nlohmann's own DOM parser, but refuses deep nesting and finds a key
// given twice through a hash index per object, so an object of many keys reads in linear time.
// Members are appended to the object's storage directly: ordered_json's own keyed insert
// searches every earlier key.
class Builder : public nlohmann::json_sax<Json> {
 public:
  Builder(Json& root, DuplicateKeys duplicates) : root_(root), duplicates_(duplicates) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool b) override { return put(Json(b)); }
  bool number_integer(number_integer_t n) override { return put(Json(n)); }
  bool number_unsigned(number_unsigned_t n) override { return put(Json(n)); }
  bool number_float(number_float_t n, const string_t&) override { return put(Json(n)); }
  bool string(string_t& s) override { return put(Json(std::move(s))); }
  // JSON text carries no binary values; returning false stops the parse.
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    // The check comes before placing, so a refused level adds nothing to the tree.
    if (stack_.size() >= kMaxJsonDepth) return depth_fault();
    Json* v = place(Json::object());
    if (!v) return false;
    stack_.push_back({v, {}});
    return true;
  }
  bool key(string_t& k) override {
    Frame& f = stack_.back();
    // The current member count is where a fresh key lands, since place appends at the end.
    const size_t next = f.value->get_ref<const Json::object_t&>().size();
    // try_emplace keeps the first position for a repeated key: {"a":1,"b":2,"a":3} with LaterWins
    // gives {"a":3,"b":2}.
    auto [at, fresh] = f.index.try_emplace(k, next);
    if (!fresh && duplicates_ == DuplicateKeys::Refuse) {
      error_ = "duplicate field `" + k + "`";
      return false;
    }
    // A repeated key takes the later value in the first key's place.
    slot_ = fresh ? kNewMember : at->second;
    // key_ and slot_ are used up by the next place call, the one made for this key's value.
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (stack_.size() >= kMaxJsonDepth) return depth_fault();
    Json* v = place(Json::array());
    if (!v) return false;
    stack_.push_back({v, {}});
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // Only the first fault text is kept.
    if (error_.empty()) error_ = ex.what();
    return false;
  }

  const std::string& fault() const { return error_; }

 private:
  // Marks that the next object value is a new member rather than a replacement at slot_.
  static constexpr size_t kNewMember = static_cast<size_t>(-1);

  struct Frame {
    Json* value;
    std::unordered_map<std::string, size_t> index;  // key to its place; objects only
  };

  bool depth_fault() {
    error_ = kJsonDepthFault;
    return false;
  }
  bool put(Json v) { return place(std::move(v)) != nullptr; }
  // The parent's storage only grows while no child of it is open, so the pointers held by the
  // stack stay valid.
  Json* place(Json v) {
    // With no open container, the value is the whole document.
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json* parent = stack_.back().value;
    if (parent->is_array()) {
      parent->push_back(std::move(v));
      // This pointer is what a start callback pushes, so nested values land inside the new
      // element.
      return &parent->back();
    }
    auto& members = parent->get_ref<Json::object_t&>();
    if (slot_ != kNewMember) {
      // ordered_map is a vector underneath, so std::next walks slot_ steps to the key's first
      // occurrence.
      Json& earlier = std::next(members.begin(), static_cast<std::ptrdiff_t>(slot_))->second;
      earlier = std::move(v);
      return &earlier;
    }
    append_new_member(*parent, std::move(key_), std::move(v));
    return &members.back().second;
  }

  Json& root_;
  const DuplicateKeys duplicates_;
  std::vector<Frame> stack_;
  std::string key_;
  size_t slot_ = kNewMember;
  std::string error_;
};

// "line L column C" of the byte at `offset`, counted as the reader's own messages count.
std::string position_of(std::string_view text, size_t offset) {
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

// The byte-order mark and NUL byte tests: the fault, or nothing when the text may go to the
// parser.
std::optional<std::string> strict_text_fault(std::string_view text) {
  // nlohmann skips a byte-order mark silently; these files must not start with one.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return "expected value at line 1 column 1";
  }
  // nlohmann's lexer takes a NUL byte for the end of the input, so "{}" NUL "x" would read as
  // "{}". JSON text holds no NUL anywhere (inside a string it must be escaped), so any is a fault.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return "unexpected NUL byte at " + position_of(text, nul);
  }
  return std::nullopt;
}

Result<Json> parse_with(std::string_view text, DuplicateKeys duplicates) {
  if (auto fault = strict_text_fault(text)) return fail(std::move(*fault));
  Json root;
  Builder builder(root, duplicates);
  bool ok = false;
  try {
    // The final `true` makes the parser require the end of input after the value, so trailing text
    // fails the read.
    ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                         true);
  } catch (const std::exception& e) {
    // Anything thrown while parsing becomes a failure, so the function itself does not throw.
    return fail(e.what());
  }
  // A refusal that recorded no text gets the generic message.
  if (!ok) return fail(builder.fault().empty() ? "malformed JSON" : builder.fault());
  return root;
}

std::string dump_with(const Json& value, int indent) {
  // Invalid UTF-8 is written with replacement characters instead of throwing; false keeps
  // non-ASCII as raw bytes.
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Result<Json> parse_strict(std::string_view text) {
  return parse_with(text, DuplicateKeys::Refuse);
}

Result<Json> parse_json(std::string_view text) {
  return parse_with(text, DuplicateKeys::LaterWins);
}

void append_new_member(Json& object, std::string key, Json value) {
  // ordered_map is a vector of pairs underneath; its own emplace would search every key first.
  auto& members = object.get_ref<Json::object_t&>();
  static_cast<Json::object_t::Container&>(members).emplace_back(std::move(key), std::move(value));
}

std::string dump_compact(const Json& value) {
  return dump_with(value, -1);
}

std::string dump_pretty(const Json& value) {
  return dump_with(value, 2);
}

std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case Json::value_t::number_float: {
      std::string t = dump_compact(value);
      // A float whose dump has no point or exponent gets ".0", so it still reads as floating
      // point: 5 becomes 5.0.
      if (t.find_first_of(".eE") == std::string::npos) t += ".0";
      return "floating point `" + t + "`";
    }
    case Json::value_t::string:
      // The dump quotes and escapes the text, giving string "abc".
      return "string " + dump_compact(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_unexpected(found) + ", expected " + std::string(expected);
}

Status read_string(const Json& v, std::string& out) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  out = v.get<std::string>();
  return {};
}

Status read_opt_string(const Json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  out = v.get<std::string>();
  return {};
}

Status read_bool(const Json& v, bool& out) {
  if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
  out = v.get<bool>();
  return {};
}

Status read_u64(const Json& v, uint64_t& out) {
  // Only non-negative integers parse as unsigned, so -1 and 1.0 both fail as invalid type.
  if (!v.is_number_unsigned()) return fail(invalid_type(v, "u64"));
  out = v.get<uint64_t>();
  return {};
}

Status read_opt_u64(const Json& v, std::optional<uint64_t>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  uint64_t n = 0;
  if (auto r = read_u64(v, n); !r) return r;
  out = n;
  return {};
}

Status read_string_list(const Json& v, std::vector<std::string>& out) {
  return read_list<std::string>(v, out,
                                [](const Json& e, std::string& s) { return read_string(e, s); });
}

Status read_record(const Json& v, std::string_view name, std::span<const FieldSpec> fields,
                   bool allow_array) {
  const std::string struct_name = "struct " + std::string(name);
  if (v.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    // Each key is compared with the fields in order. The first match reads the value, and unknown
    // keys fall through unread.
    for (const auto& [key, value] : v.items()) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == key) {
          if (auto r = fields[i].read(value); !r) return r;
          seen[i] = true;
          break;
        }
      }
    }
    // Checked after all keys, in field order, so the first missing required field in the list is
    // reported.
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && !seen[i]) {
        return fail("missing field `" + std::string(fields[i].key) + "`");
      }
    }
    return {};
  }
  if (allow_array && v.is_array()) {
    const size_t n = v.size();
    // More elements than fields fail before any element is read.
    if (n > fields.size()) {
      return fail("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      // Trailing fields may be missing only when not required: three fields with the third
      // required and a 2-element array give "invalid length 2, expected struct X with 3 elements".
      if (i >= n) {
        if (fields[i].required) {
          return fail("invalid length " + std::to_string(n) + ", expected " + struct_name +
                      " with " + std::to_string(fields.size()) + " elements");
        }
        continue;
      }
      if (auto r = fields[i].read(v[i]); !r) return r;
    }
    return {};
  }
  // Anything else, including an array when allow_array is off, names the record as the expected
  // type.
  return fail(invalid_type(v, struct_name));
}

const Json* json_at(const Json& root, std::string_view pointer) {
  const Json* cur = &root;
  // An empty pointer names the root; a non-empty one must begin with '/'.
  if (pointer.empty()) return cur;
  if (pointer.front() != '/') return nullptr;
  size_t pos = 1;
  while (true) {
    const size_t next = pointer.find('/', pos);
    std::string_view raw =
        pointer.substr(pos, next == std::string_view::npos ? pointer.npos : next - pos);
    std::string token;
    for (size_t i = 0; i < raw.size(); ++i) {
      // ~0 decodes to ~ and ~1 to /; a ~ followed by anything else stays as written.
      if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        token += raw[i + 1] == '0' ? '~' : '/';
        ++i;
      } else {
        token += raw[i];
      }
    }
    if (cur->is_object()) {
      auto it = cur->find(token);
      if (it == cur->end()) return nullptr;
      cur = &*it;
    } else if (cur->is_array()) {
      // Array tokens must be plain decimal without leading zeros: "01" and "" fail, while "0"
      // picks the first element.
      if (token.empty() || (token.size() > 1 && token[0] == '0')) return nullptr;
      size_t idx = 0;
      auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), idx);
      // from_chars rejects a sign and out-of-range values, and the whole token must be consumed.
      if (ec != std::errc() || p != token.data() + token.size() || idx >= cur->size()) {
        return nullptr;
      }
      cur = &(*cur)[idx];
    } else {
      return nullptr;
    }
    if (next == std::string_view::npos) return cur;
    pos = next + 1;
  }
}

std::string json_str(const Json& root, std::string_view pointer) {
  const Json* v = json_at(root, pointer);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::optional<uint32_t> json_u32(const Json& value) {
  if (value.is_number_unsigned()) {
    // Only the low 32 bits of a wider integer are kept: 4294967296 gives 0.
    return static_cast<uint32_t>(value.get<uint64_t>() & 0xFFFFFFFFu);
  }
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    size_t i = 0;
    if (i < s.size() && s[i] == '+') ++i;
    // An empty string or a lone '+' gives none.
    if (i == s.size()) return std::nullopt;
    uint64_t n = 0;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      n = n * 10 + static_cast<uint64_t>(s[i] - '0');
      // Checked after each digit, so "4294967296" is refused as soon as it passes 4294967295, and
      // n never overflows.
      if (n > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(n);
  }
  return std::nullopt;
}

std::optional<uint32_t> json_u32(const Json* value) {
  return value ? json_u32(*value) : std::nullopt;
}

}  // namespace tw

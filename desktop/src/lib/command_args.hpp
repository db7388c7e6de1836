// Reading a command's arguments from the page's object, by key, with the texts the page sees
// when one cannot be read: "invalid args `{key}` for command `{command}`: {reason}".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

class CommandArgs {
 public:
  // `args` is the page's object; `bytes_payload` says the page sent raw bytes instead.
  CommandArgs(std::string_view command, const Json& args, bool bytes_payload);

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> opt_text(std::string_view key) const;
  // A JSON integer from 0 to 4294967295; missing or null is absent.
  Result<std::optional<uint32_t>> opt_u32(std::string_view key) const;

  // A record, read by `reader` (whose message becomes the reason).
  template <typename T>
  Result<T> record(std::string_view key,
                   const std::function<Result<T>(const Json&)>& reader) const {
    auto v = required(key);
    if (!v) return fail(v.error());
    auto r = reader(**v);
    if (!r) return fail(error(key, r.error()));
    return std::move(*r);
  }

  // A JSON array whose elements `reader` reads; the first bad element is the reason.
  template <typename T>
  Result<std::vector<T>> list(std::string_view key,
                              const std::function<Result<T>(const Json&)>& reader) const {
    auto v = required(key);
    if (!v) return fail(v.error());
    if (!(*v)->is_array()) return fail(error(key, invalid_type(**v, "a sequence")));
    std::vector<T> out;
    for (const Json& element : **v) {
      auto r = reader(element);
      if (!r) return fail(error(key, r.error()));
      out.push_back(std::move(*r));
    }
    return out;
  }

  // "invalid args `{key}` for command `{command}`: {reason}".
  std::string error(std::string_view key, std::string_view reason) const;

 private:
  // The value under `key`: missing is an error; a bytes payload is an error.
  Result<const Json*> required(std::string_view key) const;
  // The value under `key`, nullptr when missing or null; a bytes payload is an error.
  Result<const Json*> optional(std::string_view key) const;

  std::string command_;
  const Json& args_;
  bool bytes_;
};

}  // namespace tw

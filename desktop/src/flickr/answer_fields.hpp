// Member lookups on one object of a Flickr answer; a missing member or one of another type
// reads as absent, never as an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json_record.hpp"

namespace tw {

// The member `key` of `object` when it is a JSON text.
inline std::optional<std::string> text_member(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The member `key` of `object` read as a lenient Flickr number.
inline std::optional<uint32_t> number_member(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  return it == object.end() ? std::nullopt : json_u32(*it);
}

}  // namespace tw

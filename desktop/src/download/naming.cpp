#include "download/naming.hpp"

#include "download/sanitize.hpp"
#include "platform/text.hpp"

namespace tw {
namespace {

// The room a stem has when "{stem}.{ext}.part" must fit for the longest extension.
constexpr size_t kMaxStemBytes = kMaxNameBytes - 1 - kMaxExtensionBytes - kPartSuffix.size();

}  // namespace

std::string album_folder_name(std::string_view owner, std::string_view album_title) {
  const std::string joined = sanitize_name(owner) + "-" + sanitize_name(album_title);
  return std::string(utf8_prefix_bytes(joined, kMaxNameBytes));
}

std::string photo_run_folder_name(std::string_view owner) {
  return sanitize_name(owner);
}

std::string item_base_name(uint64_t position, std::string_view title) {
  const std::string prefix = std::to_string(position) + "_";
  const std::string name = sanitize_name(title.empty() ? std::string_view("Untitled") : title);
  const size_t budget = kMaxStemBytes > prefix.size() ? kMaxStemBytes - prefix.size() : 0;
  return prefix + std::string(utf8_prefix_bytes(name, budget));
}

std::string item_base_name_with_id(uint64_t position, std::string_view title, std::string_view id,
                                   uint64_t count) {
  // The count is added after the sanitised id, never through the sanitiser, whose cut could take
  // it off again (an id of 254 bytes and more) or which could remove the id with it ("con.x").
  const std::string counted = count > 1 ? "_" + std::to_string(count) : "";
  const size_t room = kMaxStemBytes - counted.size();
  const std::string with_id = "_" + sanitize_name(id);
  const std::string base = item_base_name(position, title);
  // The title gives way to an id that fits; an id that doesn't is cut at its end.
  const std::string stem =
      with_id.size() <= room ? std::string(utf8_prefix_bytes(base, room - with_id.size())) + with_id
                             : std::string(utf8_prefix_bytes(base + with_id, room));
  return stem + counted;
}

std::string item_file_name(std::string_view base_name, std::string_view ext) {
  std::string out(base_name);
  out += '.';
  out += ext;
  return out;
}

std::string part_file_name(std::string_view file_name) {
  return std::string(file_name) + std::string(kPartSuffix);
}

}  // namespace tw

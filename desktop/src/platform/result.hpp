// Value-or-error results: the error is the one line of text the page shows.
#pragma once

#include <expected>
#include <string>

namespace tw {

template <typename T>
using Result = std::expected<T, std::string>;

// For operations that give nothing or an error text.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace tw

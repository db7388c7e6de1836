// Error texts for failures the operating system reports: "{message} (os error N)".
#pragma once

#include <string>
#include <system_error>

namespace tw {

// The system's message for errno `code` followed by " (os error {code})".
std::string os_error_text(int code);

// The same for a std::error_code from <filesystem> or <system_error>.
std::string os_error_text(const std::error_code& ec);

// The text for the current errno.
std::string last_os_error_text();

}  // namespace tw

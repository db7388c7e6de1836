// The terms commands: which terms version was accepted, accepting one, and opening the maker's
// legal pages. Synchronous; they run on the main thread one at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/app_handle.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

// The stored version text, or null (no file, a file that does not read, no version in it).
Json get_consent(const AppHandle& app);

// Stores `version` unchanged with the time of acceptance; null on success, else the save's
// error text. The second form takes the clock's reading, for tests.
Result<Json> accept_tos(const AppHandle& app, const std::string& version);
Result<Json> accept_tos(const AppHandle& app, const std::string& version,
                        std::chrono::system_clock::time_point now);

// Whole seconds since 1970-01-01 00:00:00 UTC, the fraction dropped; 0 before 1970.
uint64_t unix_seconds(std::chrono::system_clock::time_point t);

// The address of legal page `page` ("terms", "privacy" or "copyright", exactly) on the maker's
// site, opened with the desktop's default handler; "unknown page" for any other name, else the
// opener's error text.
Result<Json> open_legal(const AppHandle& app, const std::string& page);

}  // namespace tw

// The system commands: quitting, the destination-folder test, showing a folder, and the
// portable package.
//
// Synchronous: they run on the main thread.
#pragma once

#include <functional>
#include <string>

#include "platform/app_handle.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

inline constexpr std::string_view kWriteProbeName = ".tarnwick_write_test";
inline constexpr std::string_view kPortablePackagePath =
    "/app/windows-x86_64/Tarnwick-latest-portable.zip";

// Asks the event loop to end with exit code 0 and answers null.
Json quit_app(const std::function<void(int)>& request_exit);

// True when `path` is an existing folder in which a file can be created. The probe is created
// exclusively and never through a link, so an existing file of its name is never truncated
// and a FIFO in its place never blocks; a stale regular probe is removed and tried once more.
Json check_dir_writable(const std::string& path);

// Opens the folder `path` in the file manager. Only an absolute path of an existing folder is
// opened, as its file:// address, so the page can make the opener start neither a program nor
// any other address.
Result<Json> reveal_dir(const AppHandle& app, const std::string& path);

// The file:// address of an absolute path, every byte outside the unreserved set and "/"
// percent-encoded.
std::string file_uri(const std::string& absolute_path);

Json portable_mode();

// Opens the portable package's address on the update server in the browser.
Result<Json> open_portable_download(const AppHandle& app);

}  // namespace tw

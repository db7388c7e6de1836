// Opening an address with the user's default handler (browser, file manager).
// The address is handed to the desktop's URI launcher, never to a shell.
#pragma once

#include <memory>
#include <string>

#include "platform/result.hpp"

namespace tw {

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens `uri` with its default handler; the launcher's error text on failure.
  virtual Status open_uri(const std::string& uri) = 0;
};

// The desktop's default handlers (GIO).
std::shared_ptr<Opener> desktop_opener();

}  // namespace tw

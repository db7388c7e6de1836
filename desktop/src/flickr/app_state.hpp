// The state the shell hands to every command: the API client, the session cell, the cancel flag.
#pragma once

#include <atomic>
#include <memory>

#include "flickr/api_client.hpp"
#include "flickr/session.hpp"

namespace tw {

struct AppState {
  ApiClient api;
  std::shared_ptr<SessionCell> session;       // the same cell as api.session
  std::shared_ptr<std::atomic<bool>> cancel;  // set by cancel_download, read by the backup run
};

}  // namespace tw

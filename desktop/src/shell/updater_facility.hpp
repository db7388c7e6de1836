// The updater facility with its parts made explicit, for the program and for tests: the file an
// update replaces and the HTTP client it downloads with.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/http_client.hpp"
#include "platform/result.hpp"
#include "shell/facilities.hpp"

namespace tw {

struct UpdaterFacilityOptions {
  // The program file an installed update replaces, resolved when the program starts: once the
  // file has been replaced, the running process no longer names it.
  Result<std::filesystem::path> program = fail("the running program is unknown");
  // The client to read the manifest and the package with; when unset, the client the
  // application manages, else one of the shared client's own settings.
  std::shared_ptr<HttpClient> http;
};

// "check", "download", "install" and "download_and_install". The blocking work runs on a thread
// of its own; download events go to the page's `onEvent` callback, and each update found is a
// page resource that "plugin:resources|close" releases.
FacilityCommands updater_facility(UpdaterFacilityOptions options);

}  // namespace tw

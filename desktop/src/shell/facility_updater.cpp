// The updater facility: the signed update check, download and installation for the page,
// reading the configured endpoints and public key. Its pending update is a page resource
// (add_resource), released with "plugin:resources|close".
#include "shell/facilities.hpp"

namespace tw {

FacilityCommands updater_facility() {
  FacilityCommands c;
  for (const char* command : {"check", "download", "install", "download_and_install"}) {
    c[command] = [](FacilityCall& call) { call.respond(fail("the updater is not available yet")); };
  }
  return c;
}

}  // namespace tw

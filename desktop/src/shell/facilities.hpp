// The facilities the program registers with the shell by name ("plugin:{key}|{command}"):
// dialogs, the process and the updater. The shell's core facilities (window, web view,
// events, application, resources) are always there.
#pragma once

#include <map>
#include <string>

#include "shell/app.hpp"

namespace tw {

using FacilityCommands = std::map<std::string, FacilityCommand>;

// "open" (file and folder chooser), "save", "message" (answers the pressed button's label).
// The dialogs are shown without blocking the main loop; the call is answered when they close.
FacilityCommands dialog_facility();

// "exit" (with `code`), "restart".
FacilityCommands process_facility();

// "check", "download", "install", "download_and_install", reading the updater's settings from
// the application's configuration when called.
FacilityCommands updater_facility();

// The resources the page holds by id; the updater keeps its pending update there.
uint64_t add_resource(App& app, std::any value);
std::any* find_resource(App& app, uint64_t rid);

}  // namespace tw

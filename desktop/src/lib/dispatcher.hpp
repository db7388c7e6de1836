// The command dispatcher: every command of the page, by exact name, with its arguments read by
// key and the thread it runs on. One entry per command in one table.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "flickr/app_state.hpp"
#include "lib/command_args.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"
#include "shell/app.hpp"

namespace tw {

// What a command body gets: the call (with the application handle), its arguments and the
// one AppState.
struct CommandContext {
  const OwnCommandCall& call;
  const CommandArgs& args;
  AppState& state;
};

// Main: on the calling (main) thread before the dispatcher returns. Task: on a thread of its
// own; nothing waits for it or can cancel it.
enum class Runs { Main, Task };

struct CommandEntry {
  std::string_view name;
  Runs runs;
  // Reads the arguments in the table's order (the first unreadable one is the answer) and runs
  // the body; the result or the error text.
  Result<Json> (*body)(CommandContext&);
};

std::span<const CommandEntry> command_table();
const CommandEntry* find_command(std::string_view name);

// True when `call.name` is one of the table's commands; the call is then answered by it, at
// once (Main) or when its task ends (Task). False, with nothing answered, for any other name.
bool invoke_handler(OwnCommandCall& call, const std::shared_ptr<AppState>& state);

}  // namespace tw

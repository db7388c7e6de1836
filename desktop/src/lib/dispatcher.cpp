/*
 * Maps each command name from the page to a body that reads the command's arguments and calls the
 * matching command module. The body runs either on the caller's thread or on a detached thread of
 * its own. invoke_handler finds the entry by scanning kCommands. run_entry builds the CommandArgs
 * and CommandContext, runs the body, turns any std::exception into an error answer and hands the
 * result to call.respond. A Task thread holds its own copy of the call and a shared_ptr to the
 * AppState, so both stay alive after the dispatcher has returned.
 */
#include "lib/dispatcher.hpp"

#include <array>
#include <exception>
#include <thread>

#include "auth/login.hpp"
#include "download/backup_run.hpp"
#include "download/download_request.hpp"
#include "flickr/albums.hpp"
#include "flickr/member_lookup.hpp"
#include "flickr/photo_search.hpp"
#include "lib/commands_backup.hpp"
#include "lib/commands_session.hpp"
#include "lib/commands_system.hpp"
#include "lib/recent_commands.hpp"
#include "lib/terms_commands.hpp"

namespace tw {

namespace {

// Reads one argument into `var` or returns its error from the body.
#define TW_ARG(var, expr)                           \
  auto var##_read = (expr);                         \
  if (!var##_read) return fail(var##_read.error()); \
  auto& var = *var##_read

// ---- session and system ----

Result<Json> run_logout(CommandContext& c) {
  return logout(c.call.app, c.state);
}
Result<Json> run_restore_session(CommandContext& c) {
  return restore_session(c.state);
}
Result<Json> run_quit_app(CommandContext& c) {
  return quit_app(c.call.request_exit);
}

Result<Json> run_check_dir_writable(CommandContext& c) {
  // If TW_ARG cannot read "path", it returns that error as the answer, and the probe never runs.
  TW_ARG(path, c.args.text("path"));
  return check_dir_writable(path);
}

Result<Json> run_reveal_dir(CommandContext& c) {
  TW_ARG(path, c.args.text("path"));
  return reveal_dir(c.call.app, path);
}

Result<Json> run_portable_mode(CommandContext&) {
  return portable_mode();
}
Result<Json> run_open_portable_download(CommandContext& c) {
  return open_portable_download(c.call.app);
}

// ---- terms ----

Result<Json> run_get_consent(CommandContext& c) {
  return get_consent(c.call.app);
}

Result<Json> run_accept_tos(CommandContext& c) {
  TW_ARG(version, c.args.text("version"));
  return accept_tos(c.call.app, version);
}

Result<Json> run_open_legal(CommandContext& c) {
  TW_ARG(page, c.args.text("page"));
  return open_legal(c.call.app, page);
}

// ---- sign-in and catalogue ----

Result<Json> run_login(CommandContext& c) {
  // On failure only the error text reaches the page. A signed-in member is answered in its
  // LoginUser JSON form.
  auto user = login(c.call.app, c.state);
  if (!user) return fail(user.error());
  return login_user_to_json(*user);
}

Result<Json> run_list_albums(CommandContext& c) {
  auto albums = list_albums(c.call.app, c.state);
  if (!albums) return fail(albums.error());
  return albums_to_json(*albums);
}

Result<Json> run_list_user_albums(CommandContext& c) {
  TW_ARG(nsid, c.args.text("nsid"));
  auto albums = list_user_albums(c.call.app, c.state, nsid);
  if (!albums) return fail(albums.error());
  return albums_to_json(*albums);
}

Result<Json> run_resolve_user(CommandContext& c) {
  TW_ARG(input, c.args.text("input"));
  auto user = resolve_user(c.call.app, c.state, input);
  if (!user) return fail(user.error());
  return recent_user_response(*user);
}

Result<Json> run_search_photos(CommandContext& c) {
  TW_ARG(query, c.args.text("query"));
  // "page" is read with opt_u32, so the page may leave it out. Whatever was read is passed on
  // unchanged to search_photos.
  TW_ARG(page, c.args.opt_u32("page"));
  auto result = search_photos(c.call.app, c.state, query, page);
  if (!result) return fail(result.error());
  return search_result_response(*result);
}

Result<Json> run_get_avatar(CommandContext& c) {
  auto avatar = get_avatar(c.call.app, c.state);
  if (!avatar) return fail(avatar.error());
  return avatar_to_json(*avatar);
}

// ---- recent lists and last folder ----

Result<Json> run_get_recent_users(CommandContext& c) {
  return get_recent_users(c.call.app);
}

Result<Json> run_add_recent_user(CommandContext& c) {
  // The record is parsed by recent_user_from_json. A malformed member is therefore reported as an
  // argument error, and settings.json is left untouched.
  TW_ARG(user, c.args.record<RecentUser>("user", recent_user_from_json));
  return add_recent_user(c.call.app, user);
}

Result<Json> run_get_recent_searches(CommandContext& c) {
  return get_recent_searches(c.call.app);
}

Result<Json> run_add_recent_search(CommandContext& c) {
  TW_ARG(query, c.args.text("query"));
  return add_recent_search(c.call.app, query);
}

Result<Json> run_get_last_dir(CommandContext& c) {
  return get_last_dir(c.call.app);
}

Result<Json> run_set_last_dir(CommandContext& c) {
  TW_ARG(dir, c.args.text("dir"));
  return set_last_dir(c.call.app, dir);
}

// ---- backup ----

Result<Json> run_download_albums(CommandContext& c) {
  // The request is moved into the run, which this Task thread carries out in full. The page gets
  // null only after the run ends, or the run's error text if it fails.
  TW_ARG(req, c.args.record<DownloadRequest>("req", deserialize_download_request));
  if (auto ran = run_backup(c.call.app, c.state, std::move(req)); !ran) {
    return fail(ran.error());
  }
  return nullptr;
}

Result<Json> run_cancel_download(CommandContext& c) {
  return cancel_download(c.state);
}

Result<Json> run_estimate_backup(CommandContext& c) {
  TW_ARG(dest_dir, c.args.text("destDir"));
  TW_ARG(owner_name, c.args.opt_text("ownerName"));
  // Each element goes through deserialize_estimate_album. The argument error comes back as the
  // answer before any folder is counted.
  TW_ARG(albums, c.args.list<EstimateAlbum>("albums", deserialize_estimate_album));
  return estimate_backup(c.state, dest_dir, owner_name, albums);
}
Result<Json> run_get_pending_job(CommandContext& c) {
  return get_pending_job(c.call.app);
}
Result<Json> run_clear_pending_job(CommandContext& c) {
  return clear_pending_job(c.call.app, c.state);
}

#undef TW_ARG

// One entry per command, 27 in all, each with a distinct name. Only login, the five catalogue
// queries and download_albums are Task entries. The rest run on the main thread.
constexpr std::array kCommands = {
    CommandEntry{"login", Runs::Task, run_login},
    CommandEntry{"logout", Runs::Main, run_logout},
    CommandEntry{"restore_session", Runs::Main, run_restore_session},
    CommandEntry{"quit_app", Runs::Main, run_quit_app},
    CommandEntry{"get_consent", Runs::Main, run_get_consent},
    CommandEntry{"accept_tos", Runs::Main, run_accept_tos},
    CommandEntry{"open_legal", Runs::Main, run_open_legal},
    CommandEntry{"list_albums", Runs::Task, run_list_albums},
    CommandEntry{"list_user_albums", Runs::Task, run_list_user_albums},
    CommandEntry{"resolve_user", Runs::Task, run_resolve_user},
    CommandEntry{"search_photos", Runs::Task, run_search_photos},
    CommandEntry{"get_avatar", Runs::Task, run_get_avatar},
    CommandEntry{"get_recent_users", Runs::Main, run_get_recent_users},
    CommandEntry{"add_recent_user", Runs::Main, run_add_recent_user},
    CommandEntry{"get_recent_searches", Runs::Main, run_get_recent_searches},
    CommandEntry{"add_recent_search", Runs::Main, run_add_recent_search},
    CommandEntry{"get_last_dir", Runs::Main, run_get_last_dir},
    CommandEntry{"set_last_dir", Runs::Main, run_set_last_dir},
    CommandEntry{"check_dir_writable", Runs::Main, run_check_dir_writable},
    CommandEntry{"reveal_dir", Runs::Main, run_reveal_dir},
    CommandEntry{"estimate_backup", Runs::Main, run_estimate_backup},
    CommandEntry{"download_albums", Runs::Task, run_download_albums},
    CommandEntry{"cancel_download", Runs::Main, run_cancel_download},
    CommandEntry{"get_pending_job", Runs::Main, run_get_pending_job},
    CommandEntry{"clear_pending_job", Runs::Main, run_clear_pending_job},
    CommandEntry{"portable_mode", Runs::Main, run_portable_mode},
    CommandEntry{"open_portable_download", Runs::Main, run_open_portable_download},
};

void run_entry(const CommandEntry& entry, const OwnCommandCall& call, AppState& state) {
  CommandArgs args(call.name, call.args, call.bytes_payload);
  CommandContext context{call, args, state};
  // A Result needs a value before the try block. Both the normal path and the catch path overwrite
  // this placeholder.
  Result<Json> answer = fail("");
  try {
    answer = entry.body(context);
  } catch (const std::exception& e) {
    // A library's exception must not end the program; the page gets its text.
    answer = fail(e.what());
  }
  // A call without a responder still runs; its answer is simply dropped.
  if (call.respond) call.respond(std::move(answer));
}

}  // namespace

// A view over the static table, valid for the whole program.
std::span<const CommandEntry> command_table() {
  return kCommands;
}

// Exact, case-sensitive comparison in table order. Any name not in the table gives nullptr.
const CommandEntry* find_command(std::string_view name) {
  for (const CommandEntry& e : kCommands) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// False lets the caller deal with names the table does not hold.
bool invoke_handler(OwnCommandCall& call, const std::shared_ptr<AppState>& state) {
  const CommandEntry* entry = find_command(call.name);
  if (!entry) return false;
  // Main entries answer before this returns, on the thread that called the dispatcher.
  if (entry->runs == Runs::Main) {
    run_entry(*entry, call, *state);
    return true;
  }
  try {
    // The lambda copies the call, including its responder, and holds the shared AppState. The
    // entry pointer points into the static table, so it stays valid after detach.
    std::thread([entry, call, state] { run_entry(*entry, call, *state); }).detach();
  } catch (const std::system_error& e) {
    // If the thread cannot start, the call is answered with an error so the page is not left
    // waiting. True is still returned, because the name was known.
    if (call.respond) call.respond(fail(std::string("could not start the command: ") + e.what()));
  }
  return true;
}

}  // namespace tw

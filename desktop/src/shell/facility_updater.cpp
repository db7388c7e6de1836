// The updater facility: the signed update check, download and installation for the page,
// reading the configured endpoint and public key. Its pending update is a page resource
// (add_resource), released with "plugin:resources|close".
#include <mutex>
#include <thread>

#include "platform/self_update.hpp"
#include "shell/app_impl.hpp"
#include "shell/updater_facility.hpp"

namespace tw {

namespace {

// The configured endpoint, "{update_base}/app/{{target}}-{{arch}}/latest.json", gives the base.
constexpr std::string_view kEndpointPath = "/app/{{target}}-{{arch}}/latest.json";

Result<std::string> update_base_of(const UpdaterConfig& config) {
  if (config.endpoints.empty()) return fail("the updater has no endpoint configured");
  const std::string& endpoint = config.endpoints.front();
  if (!endpoint.ends_with(kEndpointPath)) {
    return fail("the updater endpoint is not an update server address: " + endpoint);
  }
  return endpoint.substr(0, endpoint.size() - kEndpointPath.size());
}

// An update the page holds: releasing the resource forgets it in the updater too.
struct UpdateHandle {
  std::shared_ptr<Updater> updater;
  uint32_t rid;
  ~UpdateHandle() { (void)updater->close(rid); }
};

// What the facility's commands share: the updater, made at the first call from the
// application's configuration (fixed for the program's life).
struct UpdaterState {
  UpdaterFacilityOptions options;
  std::mutex lock;
  std::shared_ptr<Updater> updater;

  Result<std::shared_ptr<Updater>> get(App& app) {
    std::lock_guard guard(lock);
    if (updater) return updater;
    auto base = update_base_of(app.config().updater);
    if (!base) return fail(base.error());
    std::shared_ptr<HttpClient> http = options.http ? options.http : app.state<HttpClient>();
    if (!http) {
      auto made = HttpClient::create();
      if (!made) return fail(made.error());
      http = *made;
    }
    updater = std::make_shared<Updater>(
        std::move(http), UpdaterSettings{*base, app.config().updater.pubkey, app.config().version,
                                         options.program.value_or(std::filesystem::path())});
    return updater;
  }
};

std::string arg_error(const FacilityCall& call, std::string_view key, std::string_view reason) {
  const size_t bar = call.command.find('|');
  const std::string command =
      bar == std::string::npos ? call.command : call.command.substr(bar + 1);
  return "invalid args `" + std::string(key) + "` for command `" + command + "`: " +
         (reason.empty() ? "command " + command + " missing required key " + std::string(key)
                         : std::string(reason));
}

Result<uint64_t> required_uint(const FacilityCall& call, std::string_view key) {
  const auto it = call.args.is_object() ? call.args.find(std::string(key)) : call.args.end();
  if (!call.args.is_object() || it == call.args.end()) return fail(arg_error(call, key, ""));
  if (!it->is_number_unsigned()) return fail(arg_error(call, key, invalid_type(*it, "u32")));
  return it->get<uint64_t>();
}

// Runs `work` on the GTK main thread, from any thread.
void on_main_thread(std::function<void()> work) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void check(const std::shared_ptr<UpdaterState>& state, FacilityCall& call) {
  auto updater = state->get(call.app);
  if (!updater) return call.respond(fail(updater.error()));
  std::thread([app = &call.app, updater = *updater, respond = call.respond] {
    auto found = updater->check();
    if (!found) return respond(fail(found.error()));
    if (!*found) return respond(Json(nullptr));
    // The page names the update by a resource of its own; the resources live on the main thread.
    on_main_thread([app, updater, record = std::move(**found), respond]() mutable {
      auto handle = std::make_shared<UpdateHandle>(updater, record["rid"].get<uint32_t>());
      record["rid"] = add_resource(*app, std::move(handle));
      respond(std::move(record));
    });
  }).detach();
}

// The update the call's `rid` names; answers the call when there is none.
std::shared_ptr<UpdateHandle> handle_of(FacilityCall& call) {
  auto rid = required_uint(call, "rid");
  if (!rid) {
    call.respond(fail(rid.error()));
    return nullptr;
  }
  const std::any* held = find_resource(call.app, *rid);
  const auto* handle = held ? std::any_cast<std::shared_ptr<UpdateHandle>>(held) : nullptr;
  if (!handle) {
    call.respond(fail("resource id " + std::to_string(*rid) + " is invalid"));
    return nullptr;
  }
  return *handle;
}

enum class Step { Download, Install, DownloadAndInstall };

FacilityCommand transfer(std::shared_ptr<UpdaterState> state, Step step) {
  return [state, step](FacilityCall& call) {
    UpdateEventSink on_event = [](const Json&) {};
    if (step != Step::Install) {
      auto channel = required_uint(call, "onEvent");
      if (!channel) return call.respond(fail(channel.error()));
      on_event = [queue = call.app.impl().queue, id = static_cast<int64_t>(*channel)](
                     const Json& event) { queue->post_callback(id, event); };
    }
    auto handle = handle_of(call);
    if (!handle) return;
    if (step != Step::Download && !state->options.program) {
      return call.respond(fail(state->options.program.error()));
    }
    std::thread([handle, step, on_event, respond = call.respond] {
      Updater& updater = *handle->updater;
      Status done = step == Step::Download  ? updater.download(handle->rid, on_event)
                    : step == Step::Install ? updater.install(handle->rid)
                                            : updater.download_and_install(handle->rid, on_event);
      respond(done ? Result<Json>(Json(nullptr)) : fail(done.error()));
    }).detach();
  };
}

}  // namespace

FacilityCommands updater_facility(UpdaterFacilityOptions options) {
  auto state = std::make_shared<UpdaterState>();
  state->options = std::move(options);
  FacilityCommands c;
  c["check"] = [state](FacilityCall& call) { check(state, call); };
  c["download"] = transfer(state, Step::Download);
  c["install"] = transfer(state, Step::Install);
  c["download_and_install"] = transfer(state, Step::DownloadAndInstall);
  return c;
}

FacilityCommands updater_facility() {
  return updater_facility(UpdaterFacilityOptions{running_program(), nullptr});
}

}  // namespace tw

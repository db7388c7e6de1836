/*
 * Turns the configuration and permission documents carried into the program into one AppConfig.
 * DocReader pulls typed fields out of JSON objects, keeping defaults for absent keys and
 * remembering only the first type fault. read_window applies it to each window entry.
 * build_app_config reads the top-level and updater fields, then the windows, then folds in
 * parse_permission_list's result and the carried files. Each failure comes back as one line
 * prefixed by the document it concerns, and "{updater_pubkey}" and "{update_base}" are filled from
 * BuildValues along the way.
 */
#include "shell/app_config.hpp"

#include <algorithm>

#include "platform/json_record.hpp"

namespace tw {

PermissionList::PermissionList(std::set<std::string> commands, std::vector<std::string> windows)
    : commands_(commands.begin(), commands.end()), windows_(std::move(windows)) {}

// All three conditions must hold: a page of another origin is refused before either list is looked
// at, and an empty window list refuses every label.
bool PermissionList::allows(std::string_view full_name, std::string_view label,
                            bool local_origin) const {
  if (!local_origin) return false;
  if (std::find(windows_.begin(), windows_.end(), label) == windows_.end()) return false;
  return commands_.find(full_name) != commands_.end();
}

namespace {

// Reads typed values out of the configuration documents; the first fault is kept.
struct DocReader {
  // Empty until the first type fault; later faults leave it as it is, so the message names the
  // first bad key in reading order.
  std::string error;

  // Null both when obj is not an object and when the key is absent, so every reader treats the two
  // alike and leaves its output at its default.
  const Json* at(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(std::string(key));
    return it == obj.end() ? nullptr : &*it;
  }
  void text(const Json& obj, std::string_view key, std::string& out) {
    if (const Json* v = at(obj, key)) {
      if (v->is_string()) {
        out = v->get<std::string>();
      } else if (error.empty()) {
        error = "`" + std::string(key) + "`: " + invalid_type(*v, "a string");
      }
    }
  }
  void flag(const Json& obj, std::string_view key, bool& out) {
    if (const Json* v = at(obj, key)) {
      if (v->is_boolean()) {
        out = v->get<bool>();
      } else if (error.empty()) {
        error = "`" + std::string(key) + "`: " + invalid_type(*v, "a boolean");
      }
    }
  }
  void size(const Json& obj, std::string_view key, int& out) {
    if (const Json* v = at(obj, key)) {
      // Only non-negative integers up to 100000 are taken, e.g. 1280; a JSON null keeps the
      // default silently, while -1, 800.5 or 200000 record a fault.
      if (v->is_number_unsigned() && v->get<uint64_t>() <= 100000) {
        out = static_cast<int>(v->get<uint64_t>());
      } else if (!v->is_null() && error.empty()) {
        error = "`" + std::string(key) + "`: " + invalid_type(*v, "a window size");
      }
    }
  }
};

Result<WindowConfig> read_window(const Json& w) {
  WindowConfig c;
  // A reader of its own per window, so its fault reaches the caller under the "window: " prefix; a
  // non-object entry yields every default without a fault.
  DocReader r;
  r.text(w, "label", c.label);
  r.text(w, "url", c.url);
  r.text(w, "title", c.title);
  r.size(w, "width", c.width);
  r.size(w, "height", c.height);
  r.size(w, "minWidth", c.min_width);
  r.size(w, "minHeight", c.min_height);
  r.flag(w, "center", c.center);
  r.flag(w, "resizable", c.resizable);
  r.flag(w, "maximizable", c.maximizable);
  r.flag(w, "minimizable", c.minimizable);
  r.flag(w, "closable", c.closable);
  r.flag(w, "decorations", c.decorations);
  r.flag(w, "shadow", c.shadow);
  r.flag(w, "visible", c.visible);
  r.flag(w, "focus", c.focus);
  r.flag(w, "fullscreen", c.fullscreen);
  r.flag(w, "maximized", c.maximized);
  r.flag(w, "alwaysOnTop", c.always_on_top);
  r.flag(w, "skipTaskbar", c.skip_taskbar);
  r.flag(w, "dragDropEnabled", c.drag_drop_enabled);
  r.flag(w, "zoomHotkeysEnabled", c.zoom_hotkeys_enabled);
  r.flag(w, "incognito", c.incognito);
  if (!r.error.empty()) return fail("window: " + r.error);
  return c;
}

// Scanning resumes after the inserted text, so a replacement containing `from` is not expanded
// again: "{a}" to "x{a}" in "{a}/{a}" gives "x{a}/x{a}".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

Result<PermissionList> parse_permission_list(std::string_view json_text) {
  auto doc = parse_strict(json_text);
  if (!doc) return fail("permission list: " + doc.error());
  std::vector<std::string> windows;
  // A missing or non-array "windows" leaves the label list empty, which makes allows() refuse
  // every window; a single non-text label fails the whole list.
  if (const Json* w = json_at(*doc, "/windows"); w && w->is_array()) {
    for (const Json& label : *w) {
      if (!label.is_string()) return fail("permission list: window labels must be texts");
      windows.push_back(label.get<std::string>());
    }
  }
  if (json_str(*doc, "/origin") != "local") {
    return fail("permission list: only the local origin can be granted");
  }
  const Json* commands = json_at(*doc, "/commands");
  if (!commands || !commands->is_object()) return fail("permission list: no `commands`");
  std::set<std::string> names;
  // Each facility's names become full names, so {"window":["close"]} yields "plugin:window|close";
  // a name listed twice is kept once by the set.
  for (const auto& [facility, list] : commands->items()) {
    if (!list.is_array()) return fail("permission list: `" + facility + "` is not a list");
    for (const Json& command : list) {
      if (!command.is_string()) return fail("permission list: command names must be texts");
      names.insert("plugin:" + facility + "|" + command.get<std::string>());
    }
  }
  return PermissionList(std::move(names), std::move(windows));
}

Result<AppConfig> build_app_config(const ContextData& data, const BuildValues& values) {
  auto doc = parse_strict(data.config_json);
  if (!doc) return fail("configuration: " + doc.error());
  AppConfig config;
  DocReader r;
  r.text(*doc, "productName", config.product_name);
  r.text(*doc, "version", config.version);
  r.text(*doc, "identifier", config.identifier);
  if (const Json* p = json_at(*doc, "/package")) {
    r.text(*p, "name", config.package_name);
    r.text(*p, "description", config.package_description);
  }
  if (const Json* u = json_at(*doc, "/plugins/updater")) {
    r.text(*u, "pubkey", config.updater.pubkey);
    // Substituted even when no pubkey was given; an empty pubkey stays empty.
    config.updater.pubkey =
        replace_all(config.updater.pubkey, "{updater_pubkey}", values.updater_pubkey);
    if (const Json* w = json_at(*u, "/windows"))
      r.text(*w, "installMode", config.updater.windows_install_mode);
    // Only "{update_base}" is filled here; any other placeholder stays as written. A non-text
    // endpoint returns at once, ahead of any fault the reader holds.
    if (const Json* e = json_at(*u, "/endpoints"); e && e->is_array()) {
      for (const Json& endpoint : *e) {
        if (!endpoint.is_string()) return fail("configuration: updater endpoints must be texts");
        config.updater.endpoints.push_back(
            replace_all(endpoint.get<std::string>(), "{update_base}", values.update_base));
      }
    }
  }
  // Faults from the top-level, package and updater reads surface here, before the window list is
  // looked at.
  if (!r.error.empty()) return fail("configuration: " + r.error);
  const Json* windows = json_at(*doc, "/app/windows");
  if (!windows || !windows->is_array()) return fail("configuration: no window list");
  for (const Json& w : *windows) {
    auto window = read_window(w);
    if (!window) return fail("configuration: " + window.error());
    // Relies on productName having been read above; an untitled window shows the product name.
    if (window->title.empty()) window->title = config.product_name;
    config.windows.push_back(std::move(*window));
  }
  auto permissions = parse_permission_list(data.permissions_json);
  // That message already begins with "permission list: ", so it goes out without the configuration
  // prefix.
  if (!permissions) return fail(permissions.error());
  config.permissions = std::move(*permissions);
  // The asset table and the icon keep spans over data's storage, which must therefore outlive the
  // returned configuration.
  config.assets = AssetTable(data.files, std::string(data.page_script_hash));
  config.photos = PlaceholderPhotos(data.placeholder_photos);
  config.window_icon_png = data.window_icon_png;
  return config;
}

}  // namespace tw

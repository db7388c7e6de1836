// The application configuration: product identity, the one window, the updater's settings,
// the page's files and photographs and the window permission list. Built once at start-up from the
// documents the build carried into the program, read-only afterwards.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "shell/asset_table.hpp"
#include "shell/context_data.hpp"
#include "shell/placeholder_photos.hpp"

namespace tw {

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  // A window without decorations keeps the desktop's shadow around it.
  bool shadow = true;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // "{{target}}" and "{{arch}}" still in place
  std::string pubkey;                  // base64 of the minisign public-key file
  std::string windows_install_mode;
};

// Which facility commands the page may call: full names ("plugin:window|close"), each allowed
// only for the listed window labels and the local page.
class PermissionList {
 public:
  PermissionList() = default;
  PermissionList(std::set<std::string> commands, std::vector<std::string> windows);

  // True when `full_name` is granted to the window `label` showing a page of the local origin.
  bool allows(std::string_view full_name, std::string_view label, bool local_origin) const;
  const std::set<std::string, std::less<>>& commands() const { return commands_; }

 private:
  std::set<std::string, std::less<>> commands_;
  std::vector<std::string> windows_;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string package_description;
  std::vector<WindowConfig> windows;
  UpdaterConfig updater;
  PermissionList permissions;
  AssetTable assets;
  PlaceholderPhotos photos;
  std::span<const unsigned char> window_icon_png;
};

// The build settings the configuration documents refer to ("{update_base}", "{updater_pubkey}").
struct BuildValues {
  std::string_view update_base;
  std::string_view updater_pubkey;
};

// Builds the configuration from the carried documents. One line of text when a document is
// malformed.
Result<AppConfig> build_app_config(const ContextData& data, const BuildValues& values);

// The permission list alone, from its document.
Result<PermissionList> parse_permission_list(std::string_view json_text);

}  // namespace tw

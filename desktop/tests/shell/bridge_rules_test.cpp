// How the shell judges the page's messages: the permission list built into the program, the
// launch token, the page's address, and the texts of refusals and replies.
#include "shell/bridge_rules.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <array>

#include "build_settings.hpp"
#include "shell/accelerators.hpp"
#include "shell/app_config.hpp"

namespace tw {
namespace {

// Builds the configuration from the generated context data plus the build's update base and
// updater public key. On an error it records the message as a failure and returns an empty
// AppConfig, so the test's own expectations then fail.
AppConfig built_config() {
  auto config = build_app_config(generated_context_data(),
                                 BuildValues{build::kUpdateBase, build::kUpdaterPubkey});
  EXPECT_TRUE(config) << config.error();
  return config ? std::move(*config) : AppConfig{};
}

// Pins the built configuration: one window labelled "main" with a fixed title, size and minimum
// size, and a single updater endpoint signed with the build's public key.
TEST(BuiltConfiguration, DescribesTheOneWindowAndTheUpdater) {
  AppConfig c = built_config();
  EXPECT_EQ(c.product_name, "Tarnwick");
  EXPECT_EQ(c.version, "1.0.1");
  EXPECT_EQ(c.identifier, "com.pembrel.tarnwick");
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Tarnwick");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1100, 760));
  EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(820, 560));
  EXPECT_TRUE(w.decorations);  // the set-up hook removes the frame
  EXPECT_TRUE(w.resizable);
  EXPECT_FALSE(w.incognito);
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  // The endpoint is the update base followed by a path whose {{target}} and {{arch}} placeholders
  // are still unexpanded in the configuration.
  EXPECT_EQ(c.updater.endpoints[0],
            std::string(build::kUpdateBase) + "/app/{{target}}-{{arch}}/latest.json");
  EXPECT_EQ(c.updater.pubkey, build::kUpdaterPubkey);
  EXPECT_EQ(c.updater.windows_install_mode, "passive");
}

// Each command is checked three ways. For "main" the result must match the list. For any other
// label it is always refused, and it is refused whenever the third argument is false.
TEST(BuiltConfiguration, GrantsExactlyTheListedFacilityCommands) {
  AppConfig c = built_config();
  // The list's size is pinned, so adding or removing a granted command means changing this number
  // as well.
  EXPECT_EQ(c.permissions.commands().size(), 105u);
  const std::array<std::pair<std::string_view, bool>, 16> cases = {{
      {"plugin:window|toggle_maximize", true},
      {"plugin:window|start_dragging", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:event|listen", true},
      {"plugin:event|unlisten", true},
      {"plugin:dialog|open", true},
      {"plugin:dialog|message", true},
      {"plugin:dialog|save", true},
      {"plugin:process|restart", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:resources|close", true},
      {"plugin:window|maximize", false},
      {"plugin:window|unmaximize", false},
      {"plugin:window|set_title", false},
      {"plugin:window|hide", false},
      {"plugin:dialog|confirm", false},
  }};
  for (const auto& [name, allowed] : cases) {
    EXPECT_EQ(c.permissions.allows(name, "main", true), allowed) << name;
    EXPECT_FALSE(c.permissions.allows(name, "other", true)) << name;
    EXPECT_FALSE(c.permissions.allows(name, "main", false)) << name;
  }
}

// Sets only the command and the token; args and the bytes flag keep their defaults.
PageMessage message(std::string cmd, std::string token) {
  PageMessage m;
  m.cmd = std::move(cmd);
  m.token = std::move(token);
  return m;
}

// The expected token is "T", and only an exact match passes: an empty, lower-case or doubled token
// is refused. The URI must have exactly the app's scheme and host, with no port and no longer
// host, but any path, query or fragment. Commands without the "plugin:" prefix go to the program's
// own dispatcher even when unknown. Plugin commands reach Facility only when the list grants them
// to the window's label.
TEST(JudgeCall, RoutesByTokenOriginAndList) {
  AppConfig c = built_config();
  const std::string app = "tarnwick://localhost/";
  struct Case {
    std::string_view cmd, token, uri, label;
    Route route;
  };
  const std::array cases = {
      Case{"list_albums", "T", app, "main", Route::Own},
      Case{"no_such_command", "T", app, "main", Route::Own},  // the dispatcher answers it
      Case{"plugin:window|close", "T", app, "main", Route::Facility},
      Case{"plugin:window|close", "T", app, "other", Route::Refused},
      Case{"plugin:window|hide", "T", app, "main", Route::Refused},
      Case{"plugin:dialog|confirm", "T", app, "main", Route::Refused},
      Case{"list_albums", "", app, "main", Route::Refused},
      Case{"list_albums", "t", app, "main", Route::Refused},
      Case{"list_albums", "TT", app, "main", Route::Refused},
      Case{"list_albums", "T", "https://example.com/", "main", Route::Refused},
      Case{"list_albums", "T", "tarnwick://localhost.example.com/", "main", Route::Refused},
      Case{"list_albums", "T", "tarnwick://localhost:81/", "main", Route::Refused},
      Case{"list_albums", "T", "file:///tmp/x.html", "main", Route::Refused},
      Case{"plugin:event|listen", "T", "about:blank", "main", Route::Refused},
      Case{"list_albums", "T", "tarnwick://localhost/index.html?x#y", "main", Route::Own},
  };
  for (const auto& [cmd, token, uri, label, route] : cases) {
    EXPECT_EQ(
        judge_call(message(std::string(cmd), std::string(token)), "T", uri, label, c.permissions),
        route)
        << cmd << " " << token << " " << uri << " " << label;
  }
}

// A message must be one JSON object with a string "cmd". Its "args" are kept as JSON, and a
// "bytes" field sets bytes_payload. Empty text, an array, a missing or non-string cmd and text
// after the object are all rejected.
TEST(PageMessages, ParseTheBridgeForm) {
  auto m = parse_page_message(R"({"cmd":"reveal_dir","args":{"path":"/x"},"token":"abc"})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->cmd, "reveal_dir");
  EXPECT_EQ(m->token, "abc");
  EXPECT_EQ(dump_compact(m->args), R"({"path":"/x"})");
  EXPECT_FALSE(m->bytes_payload);

  auto bytes = parse_page_message(R"({"cmd":"x","bytes":[1,2],"token":"abc"})");
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->bytes_payload);

  for (std::string_view bad : {"", "[]", R"({"args":{}})", R"({"cmd":5})", "{\"cmd\":\"a\"} x"}) {
    EXPECT_FALSE(parse_page_message(bad)) << bad;
  }
}

// Values, null included, are wrapped as ok:true. A failure's error text is passed through
// unchanged. Two launch tokens must differ, and each must be at least 32 characters long.
TEST(Replies, CarryValuesAndErrorsUnchanged) {
  EXPECT_EQ(reply_text(Json{{"a", 1}}), R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(reply_text(Json(nullptr)), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_text(fail("reauth_required")), R"({"ok":false,"error":"reauth_required"})");
  EXPECT_EQ(not_allowed_text("plugin:window|hide"),
            "Command plugin:window|hide not allowed by ACL");
  EXPECT_EQ(not_found_text("nope"), "Command nope not found");
  EXPECT_NE(make_launch_token(), make_launch_token());
  EXPECT_GE(make_launch_token().size(), 32u);
}

// Caught keys are reload, developer tools, history navigation, zoom, print and find. Clipboard,
// select-all, undo and plain editing keys pass. The modifiers decide: "r" and "0" alone pass, and
// Left is caught only with Alt.
TEST(BrowserKeys, AreCaughtAndEditingKeysPass) {
  const unsigned ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK, alt = GDK_MOD1_MASK;
  struct Case {
    unsigned key, mods;
    bool caught;
  };
  const std::array cases = {
      Case{GDK_KEY_F5, 0, true},           Case{GDK_KEY_r, ctrl, true},
      Case{GDK_KEY_R, ctrl | shift, true}, Case{GDK_KEY_F12, 0, true},
      Case{GDK_KEY_I, ctrl | shift, true}, Case{GDK_KEY_Left, alt, true},
      Case{GDK_KEY_Right, alt, true},      Case{GDK_KEY_plus, ctrl, true},
      Case{GDK_KEY_minus, ctrl, true},     Case{GDK_KEY_0, ctrl, true},
      Case{GDK_KEY_p, ctrl, true},         Case{GDK_KEY_f, ctrl, true},
      Case{GDK_KEY_c, ctrl, false},        Case{GDK_KEY_v, ctrl, false},
      Case{GDK_KEY_x, ctrl, false},        Case{GDK_KEY_a, ctrl, false},
      Case{GDK_KEY_z, ctrl, false},        Case{GDK_KEY_Left, 0, false},
      Case{GDK_KEY_Left, ctrl, false},     Case{GDK_KEY_BackSpace, 0, false},
      Case{GDK_KEY_r, 0, false},           Case{GDK_KEY_0, 0, false},
  };
  for (const auto& [key, mods, caught] : cases) {
    EXPECT_EQ(is_browser_accelerator(key, mods), caught) << gdk_keyval_name(key) << " " << mods;
  }
}

}  // namespace
}  // namespace tw

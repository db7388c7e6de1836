// The real program (built for test automation) driven through its window against the stand-in
// server as a process: sign-in through the desktop's browser, browsing, backups and their
// faults, restarts. Each flow has a desktop of its own; the suite needs the test environment
// (X server, D-Bus session, keyring).
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "e2e/app_run.hpp"
#include "platform/image_metadata.hpp"
#include "platform/secret_store.hpp"
#include "standin/control_routes.hpp"
#include "support/support.hpp"

namespace tw::e2e {
namespace {

constexpr const char* kOwnAlbum = "72157600000000001";    // Harbour: 2 photos of ada
constexpr const char* kOddAlbum = "72157600000000009";    // titles that attack paths
constexpr const char* kOtherAlbum = "72157600000000002";  // Autumn: 2 photos of kenji

const std::string& app_program() {
  static const std::string p = env_or("TW_E2E_APP", TW_E2E_APP);
  return p;
}

std::string js(const std::string& text) {
  return dump_compact(Json(text));
}

std::string tile(const std::string& id) {
  return ".tile[data-id=\"" + id + "\"]";
}

// Every regular file under `dir`, relative names.
std::vector<fs::path> files_under(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), dir));
  }
  return out;
}

// A step of a flow: a failure or a skip inside it ends the flow.
#define STEP(call)                 \
  do {                             \
    ASSERT_NO_FATAL_FAILURE(call); \
    if (IsSkipped()) return;       \
  } while (false)

// Polls `done` every `every` until it holds or `limit` has passed.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit,
                std::chrono::milliseconds every = 100ms) {
  for (const auto end = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(every)) {
    if (done()) return true;
  }
  return done();
}

// The window's web process (WebKit's, under the program), or 0; one that has died and waits to
// be reaped does not count.
pid_t web_process(pid_t program) {
  return child_named(program, "WebKitWebProces");
}

// A web process other than `old` under the program within `limit`, or 0.
pid_t new_web_process(pid_t program, pid_t old, std::chrono::milliseconds limit) {
  pid_t found = 0;
  eventually(
      [&] {
        const pid_t now = web_process(program);
        found = now != old ? now : 0;
        return found > 0;
      },
      limit, 50ms);
  return found;
}

// Whether a top-level window with this title is on the display within `limit`.
bool window_titled(const std::string& title, std::chrono::milliseconds limit) {
  return eventually(
      [&] {
        return command_output("xwininfo -root -tree 2>/dev/null").find("\"" + title + "\"") !=
               std::string::npos;
      },
      limit, 250ms);
}

class Flow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(app_program()))
      GTEST_SKIP() << "the automation build is missing: " << app_program();
    auto standin = StandIn::start(env_or("TW_E2E_STANDIN", TW_E2E_STANDIN));
    ASSERT_TRUE(standin.has_value()) << standin.error();
    standin_ = std::move(*standin);
    // A session left in the keyring by an earlier flow would sign this one in at start.
    (void)desktop_secret_store()->remove(SecretKey{"com.ostlerbrook.tarnwick", "flickr-session"});
  }

  void TearDown() override {
    // A flow that failed with answers held lets them go before the program is closed. A request
    // that went on by itself at the hold's bound was never let go: that fails the flow, even
    // when all it checked then held.
    if (standin_) {
      (void)standin_->control("clear");
      if (auto kept = standin_->none_ran_out(); !kept) ADD_FAILURE() << kept.error();
    }
    app_.reset();
    standin_.reset();
  }

  void launch() {
    app_.reset();
    auto app = App::launch(app_program(), desk_);
    ASSERT_TRUE(app.has_value()) << app.error();
    app_ = std::move(*app);
  }

  // Terms, then the sign-in through the test browser, up to the own albums.
  void sign_in() {
    auto signed_in = e2e::sign_in(*app_, desk_);
    ASSERT_TRUE(signed_in) << signed_in.error();
    ASSERT_TRUE(app_->wait_shown(tile(kOwnAlbum), 60s)) << app_->text("body");
  }

  void select(const std::string& id) {
    // A row of tiles is drawn (and takes input) from the first frame after it came into view;
    // the driver's click, a real press, waits for that.
    const std::string in_view = "const t = document.querySelector(" + js(tile(id)) +
                                "); if (!t) return false; t.scrollIntoView({block: 'nearest'});"
                                "const r = t.getBoundingClientRect();"
                                "const e = document.elementFromPoint(r.x + r.width / 2,"
                                " r.y + r.height / 2); return e !== null && t.contains(e);";
    ASSERT_TRUE(app_->wait_for(in_view, 60s)) << "tile " << id << " never took input";
    auto clicked = app_->click(tile(id));
    ASSERT_TRUE(clicked) << clicked.error();
    ASSERT_TRUE(app_->wait_for("return document.querySelector(" + js(tile(id)) +
                               ")?.classList.contains('sel') === true;"))
        << "tile " << id << " not selected";
  }

  void start_backup() {
    ASSERT_TRUE(app_->wait_for("return !document.querySelector('.run-btn').disabled;"));
    ASSERT_TRUE(app_->click(".run-btn"));
    ASSERT_TRUE(app_->wait_shown(".review-panel")) << app_->text("body");
    ASSERT_TRUE(app_->wait_for("return !document.querySelector('.review-start').disabled;"));
    ASSERT_TRUE(app_->click(".review-start"));
    const bool started = app_->wait_for(
        "const f = document.querySelector('.dlbar')?.dataset.face;"
        "return f === 'running' || f === 'paused' || f === 'finished';",
        60s);
    ASSERT_TRUE(started) << app_->text("body");
  }

  std::string face() { return app_->text(".dlbar") == "<none>" ? "" : face_attr(); }
  std::string face_attr() {
    auto r = app_->script("return document.querySelector('.dlbar')?.dataset.face ?? null;");
    return r && r->is_string() ? r->get<std::string>() : "";
  }
  bool face_is(const std::string& want, std::chrono::milliseconds limit = 60s) {
    return app_->wait_for("return document.querySelector('.dlbar')?.dataset.face === " + js(want),
                          limit);
  }

  // `mode` is "Photos" or "People", the toggle's first and second button.
  void search(const std::string& mode, const std::string& query) {
    const std::string button =
        std::string(".search-toggle .seg:nth-child(") + (mode == "People" ? "2" : "1") + ")";
    ASSERT_EQ(app_->text(button), mode);
    auto clicked = app_->click(button);
    ASSERT_TRUE(clicked) << clicked.error();
    ASSERT_TRUE(app_->type(".searchbar input", query + "\xee\x80\x87"));  // U+E007 Enter
  }

  // The album's folder in the destination: the one folder that holds a manifest and the file.
  fs::path folder_with(const std::string& bytes) {
    for (const auto& rel : files_under(desk_.dest())) {
      if (slurp(desk_.dest() / rel) == bytes) return (desk_.dest() / rel).parent_path();
    }
    return {};
  }

  std::string content(const std::string& photo_id) {
    static const standin::SampleData world = standin::e2e_world();
    const standin::Photo* p = world.photo(photo_id);
    return p == nullptr ? "" : standin::media_content(p->id, standin::e2e_media(*p));
  }

  // Every photo of the album saved byte for byte, with the folder's manifest and report and
  // the run's report in the destination; no ".part" left.
  void expect_album_saved(const std::vector<std::string>& photo_ids) {
    fs::path folder;
    for (const auto& id : photo_ids) {
      fs::path f = folder_with(content(id));
      EXPECT_FALSE(f.empty()) << "photo " << id << " is not saved byte for byte";
      if (!f.empty()) folder = f;
    }
    if (folder.empty()) return;
    EXPECT_TRUE(fs::exists(folder / ".tarnwick-manifest.json"));
    EXPECT_TRUE(parse_strict(slurp(folder / ".tarnwick-manifest.json")).has_value());
    bool folder_report = false, run_report = false;
    for (const auto& rel : files_under(desk_.dest())) {
      const std::string name = rel.filename().string();
      EXPECT_FALSE(name.ends_with(".part")) << rel;
      if (name.starts_with("Tarnwick-report-") && name.ends_with(".txt")) folder_report = true;
      if (rel.parent_path().empty() && name.starts_with("Tarnwick-backup-")) run_report = true;
    }
    EXPECT_TRUE(folder_report);
    EXPECT_TRUE(run_report);
  }

  // Signs in and backs up `album` with the stand-in holding `key` (by default the photos'
  // files): the run is under way, on its running face, with the program waiting on the
  // stand-in until the flow releases the key.
  void start_a_held_run(const std::string& album, const std::string& key = "media") {
    desk_.remember_folder(desk_.dest());
    STEP(launch());
    STEP(sign_in());
    ASSERT_TRUE(standin_->control("hold", "key=" + key));
    STEP(select(album));
    STEP(start_backup());
    ASSERT_TRUE(face_is("running", 60s)) << app_->text(".dlbar");
    ASSERT_TRUE(standin_->held(key)) << app_->text(".dlbar");
  }

  // The own album backed up by a program whose replacement of the album's folder manifest (an
  // earlier run left one) waits, once the run's last event is out, until the flow makes
  // "release" in `hold`; it returns once the program waits there.
  void back_up_to_a_held_manifest(const fs::path& hold) {
    desk_.remember_folder(desk_.dest());
    fs::create_directories(hold);
    fs::create_directories(desk_.dest() / "ada-Harbour");
    std::ofstream(desk_.dest() / "ada-Harbour" / ".tarnwick-manifest.json")
        << R"({"schemaVersion": 1, "photos": {}})";
    {
      ScopedEnv preload("LD_PRELOAD", TW_E2E_HOLD_WRITES);
      ScopedEnv where("TW_E2E_HOLD", hold.string());
      STEP(launch());
    }
    STEP(sign_in());
    STEP(select(kOwnAlbum));
    STEP(start_backup());
    ASSERT_TRUE(face_is("finished")) << app_->text(".dlbar");
    ASSERT_TRUE(eventually([&] { return fs::exists(hold / "held"); }, 60s))
        << "the manifest was never replaced";
  }

  // The page's own close button, as a user closes the frameless window; the program's
  // process, found before the window goes. The press comes from the page itself, once the
  // script has answered: the driver's own click would wait on a window that is gone.
  pid_t click_close() {
    const pid_t program = app_->program_pid();
    auto pressed = app_->script(
        "const b = document.querySelector('.win-btn.close');"
        "if (!b) return false; setTimeout(() => b.click(), 200); return true;");
    EXPECT_TRUE(pressed && *pressed == Json(true)) << (pressed ? pressed->dump() : pressed.error());
    std::this_thread::sleep_for(200ms);
    return program;
  }

  Desktop desk_ = Desktop::make();
  std::unique_ptr<StandIn> standin_;
  std::unique_ptr<App> app_;
};

TEST_F(Flow, TermsSignInOwnAlbumBackupAndSignOut) {
  desk_.remember_folder(desk_.dest());
  STEP(launch());
  STEP(sign_in());
  // The main screen as the README shows it, once the tiles' fade-in has ended.
  std::this_thread::sleep_for(1s);
  if (auto png = app_->screenshot_png(); png && !png->empty()) {
    const fs::path shot = env_or("TW_E2E_SCREENSHOT", TW_BINARY_DIR "/e2e-main-screen.png");
    std::ofstream(shot, std::ios::binary) << *png;
  }
  STEP(select(kOwnAlbum));
  STEP(start_backup());
  ASSERT_TRUE(face_is("finished")) << app_->text(".dlbar");
  EXPECT_EQ(app_->script("return document.querySelector('.done-badge.err') === null;")->dump(),
            "true")
      << app_->text(".dlbar");
  expect_album_saved({"50000000001", "50000000002"});
  EXPECT_FALSE(fs::exists(desk_.app_data() / "pending_job.json"));

  ASSERT_TRUE(app_->click(".dlbar .btn-primary"));
  ASSERT_TRUE(app_->click(".icon-btn.logout"));
  ASSERT_TRUE(app_->wait_shown(".login-cta")) << app_->text("body");
  auto stored =
      desktop_secret_store()->read(SecretKey{"com.ostlerbrook.tarnwick", "flickr-session"});
  ASSERT_TRUE(stored.has_value());
  EXPECT_FALSE(stored->has_value()) << "the session stays in the keyring after sign-out";
  EXPECT_FALSE(fs::exists(desk_.app_data() / "settings.json"));
}

TEST_F(Flow, AnotherMembersAlbumWithAttribution) {
  desk_.remember_folder(desk_.dest());
  STEP(launch());
  STEP(sign_in());
  STEP(search("People", "kenji"));
  ASSERT_TRUE(app_->wait_shown(tile(kOtherAlbum), 60s)) << app_->text("body");
  STEP(select(kOtherAlbum));
  STEP(start_backup());
  ASSERT_TRUE(face_is("finished")) << app_->text(".dlbar");
  bool credits = false;
  size_t photos = 0;
  for (const auto& rel : files_under(desk_.dest())) {
    const std::string bytes = slurp(desk_.dest() / rel);
    if (rel.filename() == "credits.csv") {
      credits = true;
      // The owner's real name goes before the screen name.
      EXPECT_NE(bytes.find("健二 山田"), std::string::npos) << bytes;
    }
    if (rel.extension() == ".jpg") {
      ++photos;
      // The attribution goes into the image description of the saved JPEG.
      const auto description = read_image_description(desk_.dest() / rel);
      EXPECT_TRUE(description.has_value() && !description->empty())
          << rel << " carries no attribution";
    }
  }
  EXPECT_TRUE(credits);
  EXPECT_EQ(photos, 2u);
}

TEST_F(Flow, PhotoSearchRun) {
  desk_.remember_folder(desk_.dest());
  STEP(launch());
  STEP(sign_in());
  STEP(search("Photos", "temple"));
  ASSERT_TRUE(app_->wait_shown(tile("50000000005"), 60s)) << app_->text("body");
  STEP(select("50000000005"));
  STEP(start_backup());
  ASSERT_TRUE(face_is("finished")) << app_->text(".dlbar");
  bool in_search_folder = false;
  for (const auto& rel : files_under(desk_.dest())) {
    if (rel.extension() == ".jpg" && rel.parent_path().string().find("temple") != std::string::npos)
      in_search_folder = true;
  }
  EXPECT_TRUE(in_search_folder) << "no photo in a folder named after the search";
}

// Where only software OpenGL is there, compositing (what draws a backdrop's blur) is off while a
// run is on, and the page still draws: read from the screen, where a backdrop blur over fine
// stripes either shows or does not.
class Probe {
 public:
  explicit Probe(App& app) : app_(app) {}

  // Whether the blur over the stripes comes to be `blurred` on screen within `limit`.
  bool blur_becomes(bool blurred, std::chrono::milliseconds limit = 60s) {
    auto at = app_.script(R"(
      document.getElementById('tw-probe')?.remove();
      const p = document.createElement('div');
      p.id = 'tw-probe';
      p.style.cssText = 'position:fixed;left:40px;top:160px;width:240px;height:120px;' +
        'z-index:99999;background:repeating-linear-gradient(90deg,#000 0 2px,#fff 2px 4px)';
      const b = document.createElement('div');
      b.style.cssText = 'position:absolute;inset:0;backdrop-filter:blur(6px)';
      p.appendChild(b);
      document.body.appendChild(p);
      return [Math.round(window.screenX + 40), Math.round(window.screenY + 160)];)");
    if (!at || !at->is_array()) return false;
    // Inside the edges, where the blur mixes in what lies around the stripes.
    const std::string crop = "200x80+" + std::to_string((*at)[0].get<int>() + 20) + "+" +
                             std::to_string((*at)[1].get<int>() + 20);
    const auto end = std::chrono::steady_clock::now() + limit;
    bool reached = false;
    while (!reached && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(200ms);
      const auto spread = screen_spread(crop);
      // Sharp stripes: about 0.5; blurred: a flat grey near 0.
      reached = spread && (*spread < 0.15) == blurred;
    }
    app_.script("document.getElementById('tw-probe')?.remove(); return true;");
    return reached;
  }

  // Whether a spinner started now turns on screen within `limit`: the page still draws its
  // frames.
  bool spinner_turns(std::chrono::milliseconds limit = 60s) {
    const bool made = app_.script(R"(
      document.getElementById('tw-probe-spinner')?.remove();
      const s = document.createElement('span');
      s.id = 'tw-probe-spinner';
      s.className = 'spinner';
      s.style.cssText = 'position:fixed;left:300px;top:160px;z-index:99999';
      document.body.appendChild(s);
      return true;)")
                          .has_value();
    const bool turns = made && moves_on_screen(app_, "#tw-probe-spinner", limit);
    app_.script("document.getElementById('tw-probe-spinner')?.remove(); return true;");
    return turns;
  }

 private:
  App& app_;
};

TEST_F(Flow, WithoutAGpuCompositingIsOffOnlyWhileARunIsOn) {
  if (std::system("command -v import >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick's import, which reads the screen, is missing";
  test::ScopedEnv software("LIBGL_ALWAYS_SOFTWARE", "1");
  test::ScopedEnv compositing("WEBKIT_DISABLE_COMPOSITING_MODE", std::nullopt);
  desk_.remember_folder(desk_.dest());
  STEP(launch());
  STEP(sign_in());
  Probe probe(*app_);
  EXPECT_TRUE(probe.blur_becomes(true)) << "no backdrop blur before the run";
  EXPECT_TRUE(probe.spinner_turns()) << "a spinner stands still before the run";
  // The photos' files are held: the run stays on its running face while it is looked at.
  ASSERT_TRUE(standin_->control("hold", "key=media"));
  STEP(select(kOwnAlbum));
  STEP(start_backup());
  ASSERT_TRUE(standin_->held("media")) << app_->text(".dlbar");
  ASSERT_TRUE(face_is("running", 60s)) << app_->text(".dlbar");
  EXPECT_TRUE(probe.blur_becomes(false)) << "the backdrop is still blurred during the run";
  EXPECT_TRUE(moves_on_screen(*app_, ".dlbar .spinner", 60s))
      << "the running face's spinner stands still";
  ASSERT_TRUE(standin_->control("release", "key=media"));
  ASSERT_TRUE(face_is("finished", 90s)) << app_->text(".dlbar");
  EXPECT_TRUE(probe.blur_becomes(true)) << "no backdrop blur after the run";
  EXPECT_TRUE(probe.spinner_turns()) << "a spinner stands still after the run";
  expect_album_saved({"50000000001", "50000000002"});
}

TEST_F(Flow, PauseAndResume) {
  desk_.remember_folder(desk_.dest());
  STEP(launch());
  STEP(sign_in());
  // The photos' files are held, so the run is still downloading when Pause is pressed.
  ASSERT_TRUE(standin_->control("hold", "key=media"));
  STEP(select(kOddAlbum));
  STEP(start_backup());
  ASSERT_TRUE(standin_->held("media")) << app_->text(".dlbar");
  ASSERT_TRUE(face_is("running", 60s)) << app_->text(".dlbar");
  ASSERT_TRUE(app_->click(".dlbar .btn-ghost"));  // Pause
  ASSERT_TRUE(face_is("paused", 60s)) << app_->text(".dlbar");
  EXPECT_TRUE(fs::exists(desk_.app_data() / "pending_job.json"));
  // The transfers under way end, and with them the paused run.
  ASSERT_TRUE(standin_->control("release", "key=media"));
  ASSERT_TRUE(app_->wait_for("return !document.querySelector('.dlbar .btn-ghost').disabled;", 60s));
  ASSERT_TRUE(app_->click(".dlbar .btn-ghost"));  // Resume
  ASSERT_TRUE(face_is("finished", 90s)) << app_->text(".dlbar");
  expect_album_saved({"50000000900", "50000000901", "50000000902", "50000000903"});
}

TEST_F(Flow, ReauthRequiredReturnsToSignIn) {
  desk_.remember_folder(desk_.dest());
  STEP(launch());
  STEP(sign_in());
  ASSERT_TRUE(standin_->control("reauth", "key=flickr.photos.getSizes&times=20"));
  STEP(select(kOwnAlbum));
  STEP(start_backup());
  ASSERT_TRUE(app_->wait_shown(".login-cta", 60s)) << app_->text("body");
}

TEST_F(Flow, QuitMidRunThenRestartOffersTheUnfinishedRun) {
  desk_.remember_folder(desk_.dest());
  STEP(launch());
  STEP(sign_in());
  // The last photo's file is held, so the run is under way when the program is closed, the
  // others saved or on their way.
  ASSERT_TRUE(standin_->control("hold", "key=media/50000000905"));
  STEP(select(kOddAlbum));
  STEP(start_backup());
  ASSERT_TRUE(face_is("running", 60s));
  ASSERT_TRUE(standin_->held("media/50000000905")) << app_->text(".dlbar");
  ASSERT_TRUE(app_->close()) << "the program did not end";
  app_.reset();
  ASSERT_TRUE(fs::exists(desk_.app_data() / "pending_job.json"));
  ASSERT_TRUE(standin_->control("clear"));
  STEP(launch());
  ASSERT_TRUE(app_->wait_shown(".resume", 60s)) << app_->text("body");
  ASSERT_TRUE(app_->click(".resume .btn-primary"));
  ASSERT_TRUE(face_is("finished", 90s)) << app_->text(".dlbar");
  expect_album_saved({"50000000900", "50000000901", "50000000902", "50000000903"});
}

TEST_F(Flow, LanguageKeptAcrossRestarts) {
  STEP(launch());
  ASSERT_TRUE(app_->wait_shown(".consent .lang-switch .icon-btn, .lang-switch .icon-btn"));
  ASSERT_TRUE(app_->click(".lang-switch .icon-btn"));
  ASSERT_TRUE(app_->click(".lang-item[data-lang=\"de\"]"));
  ASSERT_TRUE(
      app_->wait_for("return document.documentElement.lang === 'de' || "
                     "document.querySelector('.lang-item.on[data-lang=\"de\"]') !== null "
                     "|| localStorage.getItem('tarnwick-lang') === 'de';"));
  const std::string title = app_->text(".consent-title");
  ASSERT_TRUE(app_->close()) << "the program did not end";
  STEP(launch());
  ASSERT_TRUE(app_->wait_shown(".consent-title"));
  EXPECT_EQ(app_->script("return localStorage.getItem('tarnwick-lang');")->dump(), "\"de\"");
  EXPECT_EQ(app_->text(".consent-title"), title);
}

TEST_F(Flow, UpdateOfferedAtStart) {
  ASSERT_TRUE(standin_->control("update", "version=9.9.9&notes=Faster%20backups"));
  STEP(launch());
  // The offer is a message box of the desktop, outside the page: it shows as a second
  // top-level window of the program.
  const bool asked =
      eventually([&] { return standin_->count("/app/linux-x86_64/latest.json") > 0; }, 60s, 200ms);
  EXPECT_TRUE(asked) << "the update endpoint was never asked";
  const bool box = window_titled("Update available", 60s);
  EXPECT_TRUE(box) << "no update box appeared";
  // The box does not hold up the page.
  EXPECT_TRUE(app_->wait_shown(".consent-check input")) << app_->text("body");
}

// ---- faults ----

TEST_F(Flow, RateLimitStormsAndMediaFaultsLoseNothing) {
  desk_.remember_folder(desk_.dest());
  STEP(launch());
  STEP(sign_in());
  ASSERT_TRUE(
      standin_->control("script", "key=flickr.photos.getSizes&status=429&retry_after=1&times=4"));
  ASSERT_TRUE(standin_->control("media_fault", "photo=50000000001&status=503&times=2"));
  ASSERT_TRUE(standin_->control("media_fault", "photo=50000000002&cut=1000&times=1"));
  STEP(select(kOwnAlbum));
  STEP(start_backup());
  ASSERT_TRUE(face_is("finished", 120s)) << app_->text(".dlbar");
  expect_album_saved({"50000000001", "50000000002"});
}

TEST_F(Flow, KilledMidRunThenResumeCompletes) {
  desk_.remember_folder(desk_.dest());
  STEP(launch());
  STEP(sign_in());
  // Three photos come in pieces and stop short of their last one until the flow lets them go,
  // so the kill lands with their ".part" files half written; the other three come at once.
  // Downloads run four at a time: three held leave a worker free for the quick ones whatever
  // the order.
  const std::array<const char*, 3> halted{"50000000901", "50000000902", "50000000903"};
  ASSERT_TRUE(standin_->control("hold", "key=last-piece"));
  for (const char* id : halted) {
    ASSERT_TRUE(standin_->control(
        "media_fault", std::string("photo=") + id + "&trickle=1024&hold=last-piece&times=1"));
  }
  STEP(select(kOddAlbum));
  STEP(start_backup());
  ASSERT_TRUE(face_is("running", 60s));
  // The kill waits on the stand-in and the folder, not on what the page has drawn by then:
  // the three held short of their end, the other three saved.
  const bool halted_short = standin_->held("last-piece", halted.size());
  auto saved = [&] {
    size_t n = 0;
    for (const auto& rel : files_under(desk_.dest()))
      n += rel.extension() == ".jpg" ? 1 : 0;
    return n;
  };
  const bool quick_saved = eventually([&] { return saved() == 3; }, 60s);
  if (!halted_short) {
    for (const char* id : halted) {
      ADD_FAILURE() << "media requests for " << id << ": "
                    << standin_->control("media_count", std::string("photo=") + id)
                           .value_or(Json(nullptr))
                           .dump();
    }
  }
  ASSERT_TRUE(halted_short && quick_saved)
      << app_->text(".dlbar")
      << "\nthe folder holds: " << testing::PrintToString(files_under(desk_.dest()));
  ASSERT_GT(app_->program_pid(), 0);
  app_->kill_program();
  app_.reset();

  ASSERT_TRUE(fs::exists(desk_.app_data() / "pending_job.json"))
      << "the data folder holds: " << testing::PrintToString(files_under(desk_.app_data()));
  // Whatever stands under a final name is a whole photo; the rest is still ".part".
  std::set<std::string> whole;
  for (const char* id :
       {"50000000900", "50000000901", "50000000902", "50000000903", "50000000904", "50000000905"})
    whole.insert(content(id));
  size_t parts = 0;
  for (const auto& rel : files_under(desk_.dest())) {
    const std::string name = rel.filename().string();
    if (name.ends_with(".part")) {
      ++parts;
    } else if (name.ends_with(".jpg")) {
      EXPECT_TRUE(whole.contains(slurp(desk_.dest() / rel))) << "cut photo under " << rel;
    }
  }
  EXPECT_GT(parts, 0u) << "the kill came after the downloads";

  ASSERT_TRUE(standin_->control("clear"));
  STEP(launch());
  ASSERT_TRUE(app_->wait_shown(".resume", 60s)) << app_->text("body");
  ASSERT_TRUE(app_->click(".resume .btn-primary"));
  ASSERT_TRUE(face_is("finished", 90s)) << app_->text(".dlbar");
  expect_album_saved(
      {"50000000900", "50000000901", "50000000902", "50000000903", "50000000904", "50000000905"});
}

TEST_F(Flow, TitlesThatAttackPathsAndMarkupStayContained) {
  desk_.remember_folder(desk_.dest());
  STEP(launch());
  STEP(sign_in());
  // Markup in a title is shown as text.
  auto shown = app_->script("const t = document.querySelector(" + js(tile(kOddAlbum)) +
                            "); return [t.textContent, t.querySelector('b') === null];");
  ASSERT_TRUE(shown.has_value());
  EXPECT_NE((*shown)[0].get<std::string>().find("<b>names</b>"), std::string::npos) << *shown;
  EXPECT_EQ((*shown)[1], Json(true));
  STEP(select(kOddAlbum));
  STEP(start_backup());
  ASSERT_TRUE(face_is("finished", 90s)) << app_->text(".dlbar");
  // Nothing outside the destination; every photo inside it.
  for (const auto& rel : files_under(desk_.root)) {
    const std::string top = rel.begin()->string();
    EXPECT_TRUE(top == "dest" || top == "data" || top == "config" || top == "cache" ||
                top == "browser.sh" || top == "browser.log" || top == "callback.html")
        << "written outside the destination: " << rel;
  }
  expect_album_saved(
      {"50000000900", "50000000901", "50000000902", "50000000903", "50000000904", "50000000905"});
  for (const auto& rel : files_under(desk_.dest())) {
    EXPECT_LE(rel.filename().string().size(), 255u) << rel;
    EXPECT_NE(rel.filename().string(), "CON.jpg") << rel;
  }
}

TEST_F(Flow, MarkupInMemberNamesIsShownAsText) {
  desk_.remember_folder(desk_.dest());
  STEP(launch());
  STEP(sign_in());
  STEP(search("People", "55555555@N05"));
  ASSERT_TRUE(app_->wait_shown(tile("72157600000000010"), 60s)) << app_->text("body");
  auto injected = app_->script(
      "return document.querySelectorAll('img[src=\"x\"], .tile u, .tile b, .band b').length;");
  ASSERT_TRUE(injected.has_value());
  EXPECT_EQ(*injected, Json(0));
  EXPECT_NE(app_->text("body").find("Mallory's"), std::string::npos);
}

TEST_F(Flow, CallbackWithAWrongTokenSignsNobodyIn) {
  STEP(launch());
  std::ofstream(desk_.wrong_token_marker()) << "1";
  ASSERT_TRUE(app_->wait_shown(".consent-check input"));
  ASSERT_TRUE(app_->click(".consent-check input"));
  ASSERT_TRUE(app_->click(".consent .btn-primary"));
  ASSERT_TRUE(app_->wait_shown(".login-cta"));
  ASSERT_TRUE(app_->click(".login-cta"));
  ASSERT_TRUE(
      app_->wait_for("return document.querySelector('.me-name') !== null || "
                     "document.querySelector('.login-error') !== null;",
                     60s));
  // The forged callback must not sign anybody in; the right one that follows may.
  const bool signed_in = app_->wait_shown(".me-name", 5s);
  const std::string wrong = slurp(desk_.root / "wrong.html");
  RecordProperty("signed_in_after_forged_then_real", signed_in ? "yes" : "no");
  // The forged call was made (the browser logs every address it is sent); whatever the
  // listener answered it, at most one access-token exchange follows.
  EXPECT_FALSE(slurp(desk_.browser_log()).empty());
  EXPECT_EQ(standin_->count("/auth/access") <= 1, true);
  if (!signed_in) {
    EXPECT_NE(app_->text(".login-error"), "<none>") << "no error shown after the forged callback";
  }
}

TEST_F(Flow, DestinationRemovedMidRunFailsCleanly) {
  const fs::path dest = desk_.dest() / "target";
  fs::create_directories(dest);
  desk_.remember_folder(dest);
  STEP(launch());
  STEP(sign_in());
  // The photos' files are held until the destination has gone. The album's two photos each
  // take a transfer at once, so both have their folder made and wait on the stand-in when it
  // goes: neither can make it again.
  ASSERT_TRUE(standin_->control("hold", "key=media"));
  STEP(select(kOwnAlbum));
  STEP(start_backup());
  ASSERT_TRUE(face_is("running", 60s));
  ASSERT_TRUE(standin_->held("media", 2)) << app_->text(".dlbar");
  ASSERT_TRUE(fs::exists(desk_.app_data() / "pending_job.json")) << "the run has ended";
  fs::remove_all(dest);
  ASSERT_TRUE(standin_->control("release", "key=media"));
  ASSERT_TRUE(face_is("finished", 60s)) << app_->text(".dlbar");
  const std::string bar = app_->text(".dlbar");
  RecordProperty("finished_face", bar);
  // Both photos failed, for the folder they were meant for, and the face says why; none is
  // counted saved, and none is on the disk under any name.
  EXPECT_EQ(app_->text(".dlbar .done-title"), "Backup finished with errors") << bar;
  EXPECT_EQ(app_->text(".dlbar .done-sub"), "2 \u00D7 No such file or directory (os error 2)")
      << bar;
  for (const char* id : {"50000000001", "50000000002"})
    EXPECT_TRUE(folder_with(content(id)).empty()) << "photo " << id << " was saved";
  // The window answers: Done leaves the finished face for the idle one.
  ASSERT_TRUE(app_->click(".dlbar .btn-primary"));
  EXPECT_TRUE(face_is("idle", 60s)) << "the window stopped answering: " << app_->text(".dlbar");
}

TEST_F(Flow, FullDiskIsReportedWithoutACrash) {
  const fs::path dest = desk_.dest() / "small";
  fs::create_directories(dest);
  if (::mount("tmpfs", dest.c_str(), "tmpfs", 0, "size=40k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  }
  desk_.remember_folder(dest);
  STEP(launch());
  STEP(sign_in());
  STEP(select(kOddAlbum));
  STEP(start_backup());
  const bool finished = face_is("finished", 90s);
  const std::string bar = app_->text(".dlbar");
  EXPECT_TRUE(finished) << bar;
  EXPECT_TRUE(app_->script("return 1;").has_value()) << "the window stopped answering";
  RecordProperty("finished_face", bar);
  for (const auto& rel : files_under(dest)) {
    if (rel.extension() == ".jpg") {
      // Whatever was kept under a final name is whole.
      bool whole = false;
      for (const char* id : {"50000000900", "50000000901", "50000000902", "50000000903",
                             "50000000904", "50000000905"}) {
        whole = whole || slurp(dest / rel) == content(id);
      }
      EXPECT_TRUE(whole) << rel << " is not a whole photo";
    }
  }
  app_.reset();
  ::umount2(dest.c_str(), MNT_DETACH);
}

TEST_F(Flow, LinksAndFifosInTheDestinationNeitherSteerNorStallARun) {
  // The odd album's folder as a user's disk may hold it: a link named like the first photo's
  // ".part" that points outside the destination, a FIFO named like the second's, and a dangling
  // link under the fourth's final name. The names are the album's ("ada-" and its sanitised
  // title) and the photos' (position, "_", sanitised title, ".jpg").
  const fs::path folder = desk_.dest() / "ada-..Odd bnamesb";
  fs::create_directories(folder);
  const fs::path outside = desk_.root / "outside.txt";
  const std::string own = "the user's own file, which no backup may touch";
  std::ofstream(outside) << own;
  fs::create_symlink(outside, folder / "1_....escape.jpg.part");
  ASSERT_EQ(::mkfifo((folder / "2_abc.jpg.part").c_str(), 0644), 0) << std::strerror(errno);
  fs::create_symlink(desk_.root / "nothing-here.jpg", folder / "4_scriptalert(1)script.jpg");
  desk_.remember_folder(desk_.dest());
  STEP(launch());
  STEP(sign_in());
  STEP(select(kOddAlbum));
  STEP(start_backup());
  ASSERT_TRUE(face_is("finished", 90s)) << app_->text(".dlbar");
  EXPECT_EQ(app_->script("return document.querySelector('.done-badge.err') === null;")->dump(),
            "true")
      << app_->text(".dlbar");
  EXPECT_EQ(slurp(outside), own);
  EXPECT_FALSE(fs::exists(fs::symlink_status(desk_.root / "nothing-here.jpg")));
  const std::array<std::pair<const char*, const char*>, 3> saved{{
      {"1_....escape.jpg", "50000000900"},
      {"2_abc.jpg", "50000000901"},
      {"4_scriptalert(1)script.jpg", "50000000903"},
  }};
  for (const auto& [file, id] : saved) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / file))) << file;
    EXPECT_EQ(slurp(folder / file), content(id)) << file;
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / (std::string(file) + ".part")))) << file;
  }

  // The program is free for the next backup.
  ASSERT_TRUE(app_->click(".dlbar .btn-primary"));  // Done
  STEP(select(kOwnAlbum));
  STEP(start_backup());
  ASSERT_TRUE(face_is("finished", 90s)) << app_->text(".dlbar");
  expect_album_saved({"50000000001", "50000000002"});
}

TEST_F(Flow, ClosingWhileTheLastWritesRunLetsThemFinish) {
  const fs::path hold = desk_.root / "hold";
  STEP(back_up_to_a_held_manifest(hold));

  const pid_t program = click_close();
  ASSERT_GT(program, 0);
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(process_alive(program)) << "the program ended in the middle of the last writes";
  std::ofstream(hold / "release") << "";
  ASSERT_TRUE(ends_within(program, 60s)) << "the program did not end after its last writes";

  expect_album_saved({"50000000001", "50000000002"});
  const fs::path folder = desk_.dest() / "ada-Harbour";
  for (const auto& rel : files_under(folder)) {
    EXPECT_FALSE(rel.filename().string().starts_with(".tarnwick-tmp-")) << rel << " left behind";
  }
  auto manifest = parse_strict(slurp(folder / ".tarnwick-manifest.json"));
  ASSERT_TRUE(manifest.has_value());
  const Json* photos = json_at(*manifest, "/photos");
  ASSERT_NE(photos, nullptr);
  EXPECT_EQ(photos->size(), 2u);
  EXPECT_FALSE(fs::exists(desk_.app_data() / "pending_job.json"))
      << "a finished run would be offered again";
}

TEST_F(Flow, ClosingDuringTheDownloadsEndsAtOnceAndLeavesTheRunToResume) {
  // The photos' files are held until the flow ends.
  STEP(start_a_held_run(kOddAlbum));

  const pid_t program = click_close();
  ASSERT_GT(program, 0);
  // The held downloads would go on by themselves only at the hold's bound, minutes from now: a
  // program that waited for them does not end within this minute.
  static_assert(test::kHoldBound >= 2 * 60s);
  EXPECT_TRUE(ends_within(program, 60s)) << "closing waited for the downloads";
  EXPECT_TRUE(fs::exists(desk_.app_data() / "pending_job.json"));
  for (const auto& rel : files_under(desk_.dest())) {
    EXPECT_FALSE(rel.filename().string().starts_with("Tarnwick-")) << rel;
  }
}

// ---- the window's web process ----
//
// WebKit ends a driver's session when the page it drives loses its web process, so after the
// kill these flows watch the program from outside: its processes, what the stand-in is asked,
// the destination, and the screen.

class WebProcessDeath : public Flow {
 protected:
  // Where the backup bar is on the screen ("WxH+X+Y"): the window's bottom strip, which holds
  // every face of it, read while the driver still can.
  void note_bar() {
    auto at = app_->script(
        "return [window.innerWidth, window.innerHeight, window.screenX, window.screenY];");
    ASSERT_TRUE(at && at->is_array()) << (at ? at->dump() : at.error());
    const int w = (*at)[0].get<int>(), h = (*at)[1].get<int>();
    const int x = (*at)[2].get<int>(), y = (*at)[3].get<int>();
    const int strip = std::min(h, 140);
    bar_ = std::to_string(w) + "x" + std::to_string(strip) + "+" + std::to_string(x) + "+" +
           std::to_string(y + h - strip);
  }
  // The whole window on the screen, for telling a drawn page from one flat colour.
  void note_window() {
    auto at = app_->script(
        "return [window.innerWidth, window.innerHeight, window.screenX, window.screenY];");
    ASSERT_TRUE(at && at->is_array()) << (at ? at->dump() : at.error());
    window_ = std::to_string((*at)[0].get<int>()) + "x" + std::to_string((*at)[1].get<int>()) +
              "+" + std::to_string((*at)[2].get<int>()) + "+" + std::to_string((*at)[3].get<int>());
  }
  bool window_drawn() {
    const auto spread = screen_spread(window_);
    return spread && *spread > 0.01;
  }
  std::string pixels(const std::string& crop) {
    return command_output("import -window root -crop " + crop +
                          " +repage -depth 8 rgb:- 2>/dev/null");
  }
  std::string bar_pixels() { return pixels(bar_); }
  // Pixels of exactly this colour in `crop`.
  size_t pixels_of(const std::string& crop, unsigned char r, unsigned char g, unsigned char b) {
    const std::string px = pixels(crop);
    size_t n = 0;
    for (size_t i = 0; i + 2 < px.size(); i += 3) {
      if (static_cast<unsigned char>(px[i]) == r && static_cast<unsigned char>(px[i + 1]) == g &&
          static_cast<unsigned char>(px[i + 2]) == b)
        ++n;
    }
    return n;
  }
  // The running face, told by its progress track's ground (#EEF0F3), and the finished face, by
  // its badge's green ground (#E7F7EF): colours no other face has.
  bool bar_running() { return pixels_of(bar_, 0xEE, 0xF0, 0xF3) > 300; }
  bool bar_finished() { return pixels_of(bar_, 0xE7, 0xF7, 0xEF) > 100; }
  // The offer to resume a stored run, told by its icon's pink ground (#FFE9F4), which nothing
  // else on the main screen has.
  bool window_offers_a_run() { return pixels_of(window_, 0xFF, 0xE9, 0xF4) > 200; }
  // Something in the strip moves: on the running face, its spinner turns on screen.
  bool bar_moves() {
    const std::string first = bar_pixels();
    std::this_thread::sleep_for(130ms);
    const std::string then = bar_pixels();
    return !first.empty() && !then.empty() && first != then;
  }
  // Kills the window's web process as the kernel's out-of-memory killer would; its pid.
  pid_t kill_web_process(pid_t program) {
    const pid_t web = web_process(program);
    EXPECT_GT(web, 0) << "no web process under the program";
    if (web > 0) ::kill(web, SIGKILL);
    return web;
  }
  // A fresh web process soon after the kill, whose page restores the member and asks for
  // the own albums again: its bridge works and nobody was signed out.
  void expect_back_after(pid_t program, pid_t killed, size_t album_lists) {
    ASSERT_GT(new_web_process(program, killed, 60s), 0) << "no new web process";
    EXPECT_TRUE(
        eventually([&] { return standin_->count("flickr.photosets.getList") > album_lists; }, 60s))
        << "the page that came back never asked for the albums";
  }
  // With TW_E2E_SHOTS set to a folder, the screen as it is, for looking at.
  void shot(const std::string& name) {
    const char* dir = std::getenv("TW_E2E_SHOTS");
    if (dir == nullptr || *dir == '\0') return;
    std::system(("import -window root '" + (fs::path(dir) / name).string() + "'").c_str());
  }
  // The same before a kill, from the driver: driven, the display may lag behind the page.
  void shot_of_page(const std::string& name) {
    const char* dir = std::getenv("TW_E2E_SHOTS");
    if (dir == nullptr || *dir == '\0') return;
    if (auto png = app_->screenshot_png()) std::ofstream(fs::path(dir) / name) << *png;
  }
  void wait_gone(const fs::path& file, std::chrono::milliseconds limit) {
    EXPECT_TRUE(eventually([&] { return !fs::exists(file); }, limit)) << file << " is still there";
  }

  std::string bar_;
  std::string window_;
};

TEST_F(WebProcessDeath, IdleThePageComesBackStillSignedIn) {
  desk_.remember_folder(desk_.dest());
  STEP(launch());
  STEP(sign_in());
  const pid_t program = app_->program_pid();
  const size_t lists = standin_->count("flickr.photosets.getList");
  shot_of_page("idle-before.png");
  const pid_t killed = kill_web_process(program);
  STEP(expect_back_after(program, killed, lists));
  std::this_thread::sleep_for(2s);
  shot("idle-after.png");
  EXPECT_TRUE(process_alive(program));
}

TEST_F(WebProcessDeath, MidRunThePageShowsThatRunToItsEnd) {
  // The photos' files are held, so the run outlasts the page's way back.
  STEP(start_a_held_run(kOddAlbum));
  STEP(note_bar());
  const pid_t program = app_->program_pid();
  const size_t lists = standin_->count("flickr.photosets.getList");
  shot_of_page("run-before.png");
  const pid_t killed = kill_web_process(program);
  STEP(expect_back_after(program, killed, lists));
  ASSERT_TRUE(eventually([&] { return bar_running(); }, 60s)) << "no running face after the kill";
  // The new web process paints as the first one did during the run: its spinner turns.
  EXPECT_TRUE(eventually([&] { return bar_running() && bar_moves(); }, 60s))
      << "the running face stands still";
  shot("run-after.png");
  ASSERT_TRUE(standin_->control("release", "key=media"));
  wait_gone(desk_.app_data() / "pending_job.json", 90s);
  EXPECT_TRUE(eventually([&] { return bar_finished(); }, 60s)) << "no finished face in " << bar_;
  shot("run-finished.png");
  expect_album_saved(
      {"50000000900", "50000000901", "50000000902", "50000000903", "50000000904", "50000000905"});
}

TEST_F(WebProcessDeath, ARunThatEndsAsThePageComesBackLeavesItDrawn) {
  // The photos' files are held until the new web process has started: the run ends about
  // when its page comes back.
  STEP(start_a_held_run(kOddAlbum));
  STEP(note_bar());
  STEP(note_window());
  const pid_t program = app_->program_pid();
  const size_t lists = standin_->count("flickr.photosets.getList");
  const pid_t killed = kill_web_process(program);
  ASSERT_GT(new_web_process(program, killed, 60s), 0) << "no new web process";
  ASSERT_TRUE(standin_->control("release", "key=media"));
  STEP(expect_back_after(program, killed, lists));
  wait_gone(desk_.app_data() / "pending_job.json", 90s);
  // Whether the page came back before the end or after it, it shows the run's end, and keeps
  // being drawn.
  EXPECT_TRUE(eventually([&] { return bar_finished(); }, 60s)) << "no finished face in " << bar_;
  shot("end-after.png");
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(window_drawn()) << "the window is one flat colour";
}

TEST_F(WebProcessDeath, BeforeTheRunsFirstEventThePageShowsTheRunNotAnOffer) {
  // The run's listing of its album is held, so the run sends nothing until the flow has
  // looked at the page that comes back. The program gives up on an API call after 30 s: the
  // look must come sooner, as a page's way back does.
  STEP(start_a_held_run(kOddAlbum, "flickr.photosets.getPhotos"));
  STEP(note_bar());
  STEP(note_window());
  const pid_t program = app_->program_pid();
  const size_t lists = standin_->count("flickr.photosets.getList");
  const pid_t killed = kill_web_process(program);
  STEP(expect_back_after(program, killed, lists));
  // Told of the run by the shell, not by an event: none comes while the listing is held.
  EXPECT_TRUE(eventually([&] { return bar_running(); }, 60s)) << "no running face after the kill";
  // The page had the stored run before it asked for the albums; frames drawn since show what
  // it made of it: the run, not an offer to resume it.
  EXPECT_TRUE(eventually([&] { return bar_moves(); }, 60s)) << "the page draws no frames";
  EXPECT_FALSE(window_offers_a_run()) << "the page offers the run under way";
  shot("before-first-event.png");
  ASSERT_TRUE(standin_->control("release", "key=flickr.photosets.getPhotos"));
  wait_gone(desk_.app_data() / "pending_job.json", 120s);
  EXPECT_TRUE(eventually([&] { return bar_finished(); }, 60s)) << "no finished face in " << bar_;
}

TEST_F(WebProcessDeath, APageBackAfterTheRunEndedShowsHowItEnded) {
  // The photos' files are held until the new web process is stopped.
  STEP(start_a_held_run(kOddAlbum));
  STEP(note_bar());
  const pid_t program = app_->program_pid();
  const pid_t killed = kill_web_process(program);
  // The new web process is held until the run has ended: no page sees its end.
  const pid_t next = new_web_process(program, killed, 60s);
  ASSERT_GT(next, 0) << "no new web process";
  ::kill(next, SIGSTOP);
  ASSERT_TRUE(standin_->control("release", "key=media"));
  wait_gone(desk_.app_data() / "pending_job.json", 90s);
  std::this_thread::sleep_for(1s);
  ::kill(next, SIGCONT);
  EXPECT_TRUE(eventually([&] { return bar_finished(); }, 60s)) << "no finished face in " << bar_;
  shot("back-after-end.png");
}

TEST_F(WebProcessDeath, APageThatKeepsDyingIsGivenUpAndTheRunStillFinishes) {
  // The photos' files are held until the page has been given up.
  STEP(start_a_held_run(kOddAlbum));
  const pid_t program = app_->program_pid();
  // Each page is killed once it has come back: WebKit aborts the whole program when a web
  // process dies before it has told its pid, within milliseconds of its start.
  for (int death = 1; death <= 2; ++death) {
    const size_t lists = standin_->count("flickr.photosets.getList");
    const pid_t killed = kill_web_process(program);
    STEP(expect_back_after(program, killed, lists));
  }
  const pid_t last = kill_web_process(program);
  EXPECT_EQ(new_web_process(program, last, 5s), 0)
      << "the page was loaded again after three deaths within a minute";
  EXPECT_TRUE(window_titled("Window stopped", 60s)) << "no face told of the stopped window";
  shot("given-up.png");
  // The program's own work goes on: the run, under way when the page was given up, ends on disk.
  ASSERT_TRUE(fs::exists(desk_.app_data() / "pending_job.json")) << "the run ended before";
  ASSERT_TRUE(standin_->control("release", "key=media"));
  wait_gone(desk_.app_data() / "pending_job.json", 90s);
  std::this_thread::sleep_for(1s);
  shot("given-up-ended.png");
  expect_album_saved(
      {"50000000900", "50000000901", "50000000902", "50000000903", "50000000904", "50000000905"});
}

// ---- the offer to resume a stored run ----

// The reports a run leaves (the destination's and each folder's), by relative name, with their
// texts.
std::vector<std::pair<fs::path, std::string>> reports_in(const fs::path& dest) {
  std::vector<std::pair<fs::path, std::string>> out;
  for (const auto& rel : files_under(dest)) {
    const std::string name = rel.filename().string();
    if ((name.starts_with("Tarnwick-backup-") || name.starts_with("Tarnwick-report-")) &&
        name.ends_with(".txt"))
      out.emplace_back(rel, slurp(dest / rel));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Flow, RefreshDuringARunOffersNothingAndLeavesItsReportsAsWritten) {
  // The photos' files are held, so the run is under way while the own view loads again.
  STEP(start_a_held_run(kOwnAlbum));
  const fs::path pending = desk_.app_data() / "pending_job.json";
  ASSERT_TRUE(fs::exists(pending)) << "the run has ended";
  const auto offered = [&] {
    return app_->script("return document.querySelector('.resume') !== null;")->dump() == "true";
  };

  // These waits stay well inside the minute the photos are held for.
  const size_t lists = standin_->count("flickr.photosets.getList");
  ASSERT_TRUE(app_->click(".band .refresh-btn"));
  ASSERT_TRUE(eventually([&] { return standin_->count("flickr.photosets.getList") > lists; }, 20s))
      << "the refresh never asked for the albums";
  // The load asks for the stored run before the albums, and the shell answers that at once:
  // by the time the fresh tiles show, the page has made what it will of the stored run.
  ASSERT_TRUE(app_->wait_shown(tile(kOwnAlbum), 20s)) << app_->text("body");
  EXPECT_FALSE(offered()) << "the run under way is offered: " << app_->text(".resume");

  ASSERT_TRUE(standin_->control("release", "key=media"));
  ASSERT_TRUE(face_is("finished", 90s)) << app_->text(".dlbar");
  ASSERT_TRUE(eventually([&] { return !fs::exists(pending); }, 60s))
      << "the finished run is still stored";
  const auto written = reports_in(desk_.dest());
  ASSERT_EQ(written.size(), 2u) << "not the run's report and its album's";
  // A member takes an offer that is there: the stored run would go again and write its
  // reports anew, over the record of what it saved.
  if (offered()) {
    ADD_FAILURE() << "the finished run is offered: " << app_->text(".resume");
    ASSERT_TRUE(app_->click(".resume .btn-primary"));
    EXPECT_TRUE(eventually([&] { return reports_in(desk_.dest()) != written; }, 60s));
    EXPECT_TRUE(eventually([&] { return !fs::exists(pending); }, 60s));
  }
  for (const auto& [rel, text] : reports_in(desk_.dest())) {
    EXPECT_NE(text.find("\nBacked up ("), std::string::npos) << rel << ":\n" << text;
    EXPECT_EQ(text.find("already on disk"), std::string::npos) << rel << ":\n" << text;
  }
  EXPECT_FALSE(fs::exists(pending));
}

TEST_F(Flow, ADismissThatReachesTheShellMidRunKeepsTheRunToResume) {
  // The photos' files are held until the program is killed.
  STEP(start_a_held_run(kOddAlbum));
  const fs::path pending = desk_.app_data() / "pending_job.json";
  ASSERT_TRUE(fs::exists(pending)) << "the run has ended";

  // The banner's Dismiss as a page sends it that had not heard of the run: the command alone,
  // with no cancel_download before it.
  auto sent = app_->script(
      "window.__tw_dismissed = null;"
      "window.__TARNWICK__.invoke('clear_pending_job', {}).then("
      "  () => { window.__tw_dismissed = 'answered'; },"
      "  (e) => { window.__tw_dismissed = 'failed: ' + e; });"
      "return true;");
  ASSERT_TRUE(sent && *sent == Json(true)) << (sent ? sent->dump() : sent.error());
  ASSERT_TRUE(app_->wait_for("return window.__tw_dismissed !== null;", 20s))
      << "clear_pending_job got no answer";
  EXPECT_EQ(app_->script("return window.__tw_dismissed;")->dump(), "\"answered\"");
  EXPECT_TRUE(fs::exists(pending)) << "the Dismiss deleted the record of the run under way";

  // Killed as a crash would end it, the run is the next start's offer.
  ASSERT_GT(app_->program_pid(), 0);
  app_->kill_program();
  app_.reset();
  ASSERT_TRUE(standin_->control("clear"));
  STEP(launch());
  ASSERT_TRUE(app_->wait_shown(".resume", 60s)) << app_->text("body");
  EXPECT_NE(app_->text(".resume").find(desk_.dest().string()), std::string::npos)
      << app_->text(".resume");
}

TEST_F(WebProcessDeath, APageBackAsItsRunEndsShowsTheEndAndNoOffer) {
  // The run has sent its last event and still holds its stored record.
  const fs::path hold = desk_.root / "hold";
  STEP(back_up_to_a_held_manifest(hold));
  const fs::path pending = desk_.app_data() / "pending_job.json";
  ASSERT_TRUE(fs::exists(pending)) << "the run's record went before its last writes";
  STEP(note_bar());
  STEP(note_window());
  const pid_t program = app_->program_pid();
  const size_t lists = standin_->count("flickr.photosets.getList");
  const pid_t killed = kill_web_process(program);
  // These waits stay well inside the minute the writes are held for.
  ASSERT_GT(new_web_process(program, killed, 20s), 0) << "no new web process";
  ASSERT_TRUE(eventually([&] { return standin_->count("flickr.photosets.getList") > lists; }, 20s))
      << "the page that came back never asked for the albums";
  // The page shows its bar once the albums have come, and it asked for the stored run before
  // them, which the shell answers at once: the frame with the bar shows what it made of that.
  EXPECT_TRUE(eventually([&] { return bar_finished(); }, 20s)) << "no finished face in " << bar_;
  EXPECT_FALSE(window_offers_a_run()) << "the page offers the run that is ending";
  shot("ending-back.png");
  ASSERT_TRUE(fs::exists(pending)) << "the held writes went on before the flow let them go";

  std::ofstream(hold / "release") << "";
  wait_gone(pending, 60s);
  EXPECT_TRUE(eventually([&] { return bar_finished(); }, 60s)) << "no finished face in " << bar_;
  EXPECT_FALSE(window_offers_a_run()) << "the page offers the run that ended";
  shot("ending-ended.png");
  expect_album_saved({"50000000001", "50000000002"});
}

}  // namespace
}  // namespace tw::e2e

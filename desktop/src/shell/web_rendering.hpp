// How the web view paints the page. WebKit paints with Skia on the GPU by default and composites
// the page's layers with OpenGL. Where the only OpenGL is a software one (no GPU render node:
// virtual machines, remote and headless sessions), both run on the CPU anyway, through llvmpipe:
// compiling the painter's shaders holds the first frame of the styled page for a second or more,
// and compositing redraws whole layers for each frame of an animation, so a 17 px spinner keeps
// several cores busy. Skia's own CPU painter is then the quicker way; WebKit reads that choice
// from the environment when it starts, so it is made before GTK and WebKit start, and a choice
// the user's environment already holds stands.
//
// Compositing is what draws a backdrop's blur, so it is not switched off for the whole program:
// only while a backup runs, when the running face's spinner is on screen for minutes and no
// blurred backdrop is, and for good once the web process has died (RunPainting).
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

namespace tw {

// Whether no GPU render node under `dri_dir` can be opened, or software OpenGL is forced
// (LIBGL_ALWAYS_SOFTWARE, read as Mesa reads it).
bool only_software_gl(const std::filesystem::path& dri_dir = "/dev/dri");

// Where only software OpenGL is there, asks WebKit for CPU painting
// (WEBKIT_SKIA_ENABLE_CPU_RENDERING=1), unless the environment sets the variable already.
void choose_web_rendering(const std::filesystem::path& dri_dir = "/dev/dri");

// Whether the web view's compositing follows the backup runs: only where only software OpenGL is
// there, and never when the user's environment decides compositing
// (WEBKIT_DISABLE_COMPOSITING_MODE set to anything).
bool compositing_follows_runs(const std::filesystem::path& dri_dir = "/dev/dri");

// The web view's compositing while pages load and backups run: off while a page loads and while
// any run is on, on otherwise. A page that began to paint with compositing does not paint again
// once compositing has been switched off and on (WebKitGTK 2.50: its frames stop), so each page
// starts without it and gets it once it has loaded. Once the web process has died, the window
// paints without it until the program ends, whatever runs before, during or after: switched on
// under a page loaded in a fresh web process (as its run ended, or as it finished loading with no
// run on), compositing left the window one flat colour for many seconds or for good, on a loaded
// machine. Main thread only.
class RunPainting {
 public:
  // `settings`: the view's (a reference is kept); `switching`: false leaves them as they are.
  RunPainting(WebKitSettings* settings, bool switching);
  ~RunPainting();
  RunPainting(const RunPainting&) = delete;
  RunPainting& operator=(const RunPainting&) = delete;

  void page_loading();
  // The next page is the one loaded after the web process died.
  void page_reloading();
  void page_loaded();
  void run_started();
  void run_ended();

 private:
  void apply();

  WebKitSettings* settings_;
  bool switching_;
  bool loaded_ = false;
  bool died_ = false;  // the web process has died once: no compositing from then on
  int runs_ = 0;
};

}  // namespace tw

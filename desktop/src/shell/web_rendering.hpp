// How the web view paints the page. WebKit paints with Skia on the GPU by default and composites
// the page's layers with OpenGL. Where the only OpenGL is a software one (no GPU render node:
// virtual machines, remote and headless sessions), both run on the CPU anyway, through llvmpipe:
// compiling the painter's shaders holds the first frame of the styled page for a second or more,
// and compositing redraws whole layers for each frame of an animation, so a 17 px spinner keeps
// several cores busy. Skia's own CPU painter without accelerated compositing is then the quicker
// and by far the cheaper way. WebKit reads both choices from the environment when it starts, so
// they are made before GTK and WebKit start, and a choice the user's environment already holds
// stands.
#pragma once

#include <filesystem>

namespace tw {

// Whether no GPU render node under `dri_dir` can be opened, or software OpenGL is forced
// (LIBGL_ALWAYS_SOFTWARE, read as Mesa reads it).
bool only_software_gl(const std::filesystem::path& dri_dir = "/dev/dri");

// Where only software OpenGL is there, asks WebKit for CPU painting
// (WEBKIT_SKIA_ENABLE_CPU_RENDERING=1) and no accelerated compositing
// (WEBKIT_DISABLE_COMPOSITING_MODE=1); either variable the environment sets already is left as
// it is.
void choose_web_rendering(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace tw

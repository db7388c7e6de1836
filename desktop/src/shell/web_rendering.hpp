// How the web view paints the page. WebKit paints with Skia on the GPU by default. Where the
// only OpenGL is a software one (no GPU render node: virtual machines, remote and headless
// sessions), that path runs on the CPU anyway, through llvmpipe, and compiling its shaders holds
// the first frame of the styled page for a second or more; Skia's own CPU painter is then the
// quicker of the two. WebKit reads the choice from the environment when it starts its
// processes, so it is made before GTK and WebKit start, and a choice the user's environment
// already holds stands.
#pragma once

#include <filesystem>

namespace tw {

// Whether no GPU render node under `dri_dir` can be opened, or software OpenGL is forced
// (LIBGL_ALWAYS_SOFTWARE).
bool only_software_gl(const std::filesystem::path& dri_dir = "/dev/dri");

// Asks WebKit for CPU painting (WEBKIT_SKIA_ENABLE_CPU_RENDERING=1) where only software OpenGL
// is there, unless the environment sets that variable already.
void choose_web_rendering(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace tw

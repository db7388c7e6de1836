/*
 * Implements Opener with GIO: desktop_opener hands out a GioOpener, which asks GIO to launch the
 * default application for a URI and turns a GError into the failure text.
 */
#include <gio/gio.h>

#include "platform/opener.hpp"

namespace tw {
namespace {

class GioOpener final : public Opener {
 public:
  Status open_uri(const std::string& uri) override {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      std::string text = error && error->message ? error->message : "could not open " + uri;
      if (error) g_error_free(error);
      return fail(text);
    }
    return {};
  }
};

}  // namespace

std::shared_ptr<Opener> desktop_opener() { return std::make_shared<GioOpener>(); }

}  // namespace tw

#include "flickr/consent_upload.hpp"

#include <string>

namespace tw {

void upload_consent(const ApiClient& api, std::string_view version, std::ostream& err) {
  Json body = Json::object();
  body["version"] = std::string(version);
  auto answer = server_request(api, "POST", "/account/consent", body);
  if (answer) return;
  // One write of the whole line, so that it does not interleave with other
  // output.
  const std::string line =
      "[consent] best-effort POST /account/consent failed (ignored): " + answer.error() + "\n";
  err << line << std::flush;
}

}  // namespace tw

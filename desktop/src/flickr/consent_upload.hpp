// The best-effort report of the accepted terms version to the API server after
// a sign-in.
#pragma once

#include <iostream>
#include <string_view>

#include "flickr/api_client.hpp"

namespace tw {

// POSTs {"version": version} to "/account/consent" through server_request
// (bearer, time-out, token refresh and rate limits are its own). The answer is
// dropped; a failure writes one line,
// "[consent] best-effort POST /account/consent failed (ignored): {error}", to
// `err` and nothing else happens. Blocks on the network: run it as a task of
// its own, never on the main thread.
void upload_consent(const ApiClient& api, std::string_view version, std::ostream& err = std::cerr);

}  // namespace tw

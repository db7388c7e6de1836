// The stand-in as the real-app suite runs it as a process: a world with hostile titles and
// names, real JPEG media on a file host of its own, and a small control surface of GET routes
// under "/__control/" through which the suite scripts faults while the program runs.
//
//   GET /__control/media_fault?photo=ID&status=503&cut=100&delay_ms=50&times=2
//   GET /__control/media_fault?photo=ID&trickle=1024&hold=K   the last piece waits at hold K
//   GET /__control/media_delay?ms=300          every media request of every photo waits
//   GET /__control/hold?key=K       requests that pass K wait until released (standin/holds.hpp):
//                                   K is a Flickr method, an API path, "media" (every media
//                                   file) or "media/ID" (one photo's)
//   GET /__control/held?key=K       {"count": n}: requests that came to K since it was held
//   GET /__control/release?key=K    they go on, and later ones pass
//   GET /__control/ran_out          {"count": n, "keys": [K, …]}: held requests that went on by
//                                   themselves at the hold's bound, unreleased (a flow's fault)
//   GET /__control/script?key=K&status=429&error=rate_limited&retry_after=1&times=3
//   GET /__control/reauth?key=flickr.photos.getSizes&times=1
//   GET /__control/count?key=flickr.photos.getSizes    {"count": n}
//   GET /__control/paths                               ["/api", …]: every request's path
//   GET /__control/media_count?photo=ID                {"count": n}
//   GET /__control/update?version=9.9.9&notes=…        offers that version at the update URL
//   GET /__control/grant?nsid=12345678@N01            a session's JSON with fresh tokens
//   GET /__control/clear                               drops every scripted fault and hold
//                                                      (not what ran out)
#pragma once

#include "standin/backup_methods.hpp"
#include "standin/server.hpp"

namespace tw::standin {

// The small world plus an album whose titles attack paths and markup, and a member whose
// names carry markup.
SampleData e2e_world();

// The media file each photo of `e2e_world` is served as (a JPEG of a size of its own).
MediaFile e2e_media(const Photo& photo);

// Serves every photo of the server's data on `media`, points the size lists there and installs
// the control routes. Call before the server starts.
void install_control_routes(Server& server, MediaHost& media);

}  // namespace tw::standin

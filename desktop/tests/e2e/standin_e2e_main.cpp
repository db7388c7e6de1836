// The stand-in server of the real-app suite, as a process of its own:
//   tarnwick-e2e-standin --port N
// Serves the suite's world with real JPEG media and the "/__control/" routes; prints
// "stand-in listening on http://127.0.0.1:PORT" and serves until SIGTERM or SIGINT.
#include "standin/control_routes.hpp"
#include "standin/program.hpp"

int main(int argc, char** argv) {
  tw::standin::Server server(tw::standin::e2e_world());
  tw::standin::MediaHost media;
  return tw::standin::run_serving_program(argc, argv,
                                          {.start = [&](uint16_t port) -> tw::Result<std::string> {
                                             if (auto started = media.start(); !started)
                                               return tw::fail(started.error());
                                             tw::standin::install_control_routes(server, media);
                                             if (auto started = server.start(port); !started)
                                               return tw::fail(started.error());
                                             return server.base_url();
                                           },
                                           .stop =
                                               [&] {
                                                 server.stop();
                                                 media.stop();
                                               }});
}

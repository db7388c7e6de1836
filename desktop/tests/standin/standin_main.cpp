// The stand-in server as a program, for the demo:
//   tarnwick-standin [--port N]   (0 or none: any free port)
// Serves the sample albums; prints "stand-in listening on http://127.0.0.1:PORT" and serves
// until SIGTERM or SIGINT.
#include "standin/program.hpp"
#include "standin/server.hpp"

int main(int argc, char** argv) {
  tw::standin::Server server(tw::standin::SampleData::demo());
  return tw::standin::run_serving_program(argc, argv,
                                          {.start = [&](uint16_t port) -> tw::Result<std::string> {
                                             if (auto started = server.start(port); !started)
                                               return tw::fail(started.error());
                                             return server.base_url();
                                           },
                                           .stop = [&] { server.stop(); }});
}

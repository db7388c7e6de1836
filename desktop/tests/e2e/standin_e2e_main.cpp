// The stand-in server of the real-app suite, as a process of its own:
//   tarnwick-e2e-standin --port N
// Serves the suite's world with real JPEG media and the "/__control/" routes; prints
// "stand-in listening on http://127.0.0.1:PORT" and serves until SIGTERM or SIGINT.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "standin/control_routes.hpp"

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--port N]\n", argv[0]);
      return 2;
    }
  }
  if (port < 0 || port > 65535) {
    std::fprintf(stderr, "port out of range: %d\n", port);
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  tw::standin::Server server(tw::standin::e2e_world());
  tw::standin::MediaHost media;
  if (auto started = media.start(); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  tw::standin::install_control_routes(server, media);
  if (auto started = server.start(static_cast<uint16_t>(port)); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  std::printf("stand-in listening on %s\n", server.base_url().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&signals, &sig);
  server.stop();
  media.stop();
  return 0;
}

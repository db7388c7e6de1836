/*
 * Reads an optional --port and blocks SIGINT and SIGTERM before any server thread exists. It then
 * starts the servers, prints their address and waits in sigwait for one of those signals before
 * stopping them.
 */
#include "standin/program.hpp"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tw::standin {

int run_serving_program(int argc, char** argv, const ServingProgram& program) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      // atoi gives 0 for text that is not a number, which means any free port.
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
  // Blocking the signals before `start` creates threads keeps them pending for sigwait, rather
  // than delivered to a serving thread.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the serving threads inherit the mask

  auto started = program.start(static_cast<uint16_t>(port));
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  std::printf("stand-in listening on %s\n", started->c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&signals, &sig);
  program.stop();
  return 0;
}

}  // namespace tw::standin

// The stand-in as a program of its own: "[--port N]" read from the command line (0 or none:
// any free port), the servers started, "stand-in listening on URL" printed, and serving until
// SIGTERM or SIGINT.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/result.hpp"

namespace tw::standin {

struct ServingProgram {
  // Starts the servers on `port`; the address they listen on, or why they could not start.
  std::function<Result<std::string>(uint16_t port)> start;
  std::function<void()> stop;
};

// The program's exit code: 0 after a signal, 1 when the servers did not start, 2 on a bad
// command line.
int run_serving_program(int argc, char** argv, const ServingProgram& program);

}  // namespace tw::standin

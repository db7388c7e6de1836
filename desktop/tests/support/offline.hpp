// Cutting a process off every network: a network namespace of its own with only loopback, up.
// What it starts afterwards inherits the namespace, so a flow or a benchmark that calls this
// first runs with no host but itself reachable. Needs root (CAP_SYS_ADMIN).
#pragma once

#include <string>

namespace tw::test {

// Call before any thread starts: the new namespace is the calling thread's only. "" when done,
// else why not.
std::string leave_the_network();

}  // namespace tw::test

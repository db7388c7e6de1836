#include <gtest/gtest.h>

#include "e2e/offline_flow.hpp"
#include "support/offline.hpp"

namespace tw::e2e {
namespace {

std::string g_offline_error;

}  // namespace

const std::string& offline_error() {
  return g_offline_error;
}

}  // namespace tw::e2e

int main(int argc, char** argv) {
  // Before any thread starts: the new namespace is the calling thread's only.
  tw::e2e::g_offline_error = tw::test::leave_the_network();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// The program as WebKitWebDriver starts it in the test suites: automation is honoured whatever
// the build's TARNWICK_AUTOMATION setting, so a default build can run the WebDriver suite.
#include <string_view>

#include "lib/run.hpp"

int main(int argc, char** argv) {
  tw::StartOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  tw::run(options);
}

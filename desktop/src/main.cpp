/*
 * Turns the command line into start options and runs the program.
 */
#include "lib/run.hpp"

int main(int argc, char** argv) {
  tw::run(tw::start_options(argc, argv));
}

/*
 * Passes each argument after the program name to announcer_main and exits with its result.
 */
#include <string>
#include <vector>

#include "announcer_main.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return tovrin::announcer::announcer_main(args);
}

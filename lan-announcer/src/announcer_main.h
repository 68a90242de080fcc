#pragma once

#include <string>
#include <vector>

namespace tovrin::announcer {

// The whole program: parse, register, wait for the end of standard input or a console
// control event, say goodbye. Returns the exit status.
int announcer_main(const std::vector<std::string>& args);

}  // namespace tovrin::announcer

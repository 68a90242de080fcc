// The three flags that order the quit.
#pragma once

#include <atomic>

namespace tovrin::server {

std::atomic<bool>& QUIT_STARTED();        // set once by begin_quit
std::atomic<bool>& QUIT_STOP_DONE();      // set once by stop_backend_for_quit
std::atomic<bool>& QUITTING();            // the supervisor ends; no new server is started
std::atomic<bool>& QUIT_STOP_FINISHED();  // the stop has run to its end; waited on by later callers

}  // namespace tovrin::server

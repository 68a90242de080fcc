// Work that may block (files, decoding, the session bus) kept off the GTK
// loop and bounded in time: the caller gets the answer or, once the limit has
// passed, nothing, while the work finishes on its own thread and is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "webview/host_args.hpp"

namespace tovrin::webview::gtk {

template <class T>
struct LimitedResult {
  std::mutex lock;
  std::condition_variable done_cv;
  bool done = false;
  std::optional<T> value;
  std::exception_ptr error;
  // Runs with the value when the caller had given up waiting for it.
  std::function<void(T&)> abandon;
  bool abandoned = false;
};

// fn's value, or the OpError `late` when it has not answered within `limit`.
// A value that arrives too late goes to `abandon` (to release what it holds).
template <class T>
T run_with_limit(std::function<T()> fn, std::chrono::milliseconds limit, const std::string& late,
                 std::function<void(T&)> abandon = nullptr) {
  auto state = std::make_shared<LimitedResult<T>>();
  state->abandon = std::move(abandon);
  std::thread([state, fn = std::move(fn)] {
    std::optional<T> v;
    std::exception_ptr e;
    try {
      v.emplace(fn());
    } catch (...) {
      e = std::current_exception();
    }
    std::lock_guard g(state->lock);
    if (state->abandoned) {
      if (v && state->abandon) state->abandon(*v);
      return;
    }
    state->value = std::move(v);
    state->error = e;
    state->done = true;
    state->done_cv.notify_all();
  }).detach();
  std::unique_lock g(state->lock);
  if (!state->done_cv.wait_for(g, limit, [&] { return state->done; })) {
    state->abandoned = true;
    throw OpError(late);
  }
  if (state->error) std::rethrow_exception(state->error);
  return std::move(*state->value);
}

}  // namespace tovrin::webview::gtk

// Runs bridge calls on worker threads of their own, so a slow call never blocks the window
// and calls overlap freely (two calls of the same method included).
#pragma once

#include "bridge/registry.h"

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace bridge {

struct Outcome {
  bool ok = false;
  std::string text;   // the result as compact JSON text when ok
  std::string error;  // the failure's text otherwise
};

class Dispatcher {
 public:
  explicit Dispatcher(const Registry& registry) : registry_(registry) {}
  // Waits for the calls still running.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Starts a published method on a new worker thread; done receives the outcome on that
  // thread. Private and unknown names fail like any other call.
  void dispatch(std::string name, json args, std::function<void(Outcome)> done);
  // Blocks until every call started so far has finished.
  void drain();

 private:
  struct Worker {
    std::thread thread;
    bool finished = false;
  };
  void reap_finished_locked(std::unique_lock<std::mutex>& lock);

  const Registry& registry_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::list<Worker> workers_;
};

// Calls a published method and catches every failure into the outcome's text.
Outcome call_safely(const Registry& registry, const std::string& name, const json& args);

}  // namespace bridge

/*
 * Each call gets a thread and a list entry; its worker runs the call, hands over the outcome, then
 * marks the entry finished under the mutex. The next dispatch or drain joins and erases finished
 * entries.
 */
#include "bridge/dispatch.h"

#include <exception>
#include <vector>

namespace bridge {

Outcome call_safely(const Registry& registry, const std::string& name, const json& args) {
  Outcome out;
  try {
    out.text = registry.call_text(name, args);
    out.ok = true;
  } catch (const std::exception& e) {
    out.error = e.what();
  } catch (...) {
    out.error = "unknown failure in " + name;
  }
  return out;
}

Dispatcher::~Dispatcher() { drain(); }

// Entered and left with the lock held; entries leave the list before the unlock, so no two callers
// join the same thread.
void Dispatcher::reap_finished_locked(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> done;
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->finished) {
      done.push_back(std::move(it->thread));
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  // A finished worker has only its return left to do; join it without holding the lock.
  lock.unlock();
  for (auto& t : done) t.join();
  lock.lock();
}

void Dispatcher::dispatch(std::string name, json args, std::function<void(Outcome)> done) {
  std::unique_lock lock(mutex_);
  reap_finished_locked(lock);
  auto& worker = workers_.emplace_back();
  // The lock is still held, so the worker cannot be marked finished before its thread is stored;
  // list entries keep their address, so the captured reference stays valid.
  worker.thread = std::thread([this, &worker, name = std::move(name), args = std::move(args), done = std::move(done)] {
    Outcome out = call_safely(registry_, name, args);
    try {
      done(std::move(out));
    } catch (...) {
      // The reply path has nobody left to tell; the call itself is complete.
    }
    std::lock_guard guard(mutex_);
    worker.finished = true;
    idle_.notify_all();
  });
}

// Called from done, this would wait forever: that worker is marked finished only after done
// returns.
void Dispatcher::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] {
    for (const auto& w : workers_)
      if (!w.finished) return false;
    return true;
  });
  reap_finished_locked(lock);
}

}  // namespace bridge

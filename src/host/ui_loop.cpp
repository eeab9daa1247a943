/*
 * Keeps the table of open requests and moves their work onto the GLib main loop. UiLoop::call in
 * the header registers a request through post, then blocks on its future, or turns the loop itself
 * in wait_here when already on the UI thread. Settling a reply takes the request out of the table
 * through forget; end fails whatever is left.
 */
#include "host/ui_loop.h"

#include <glib.h>

#include <vector>

namespace host::gtk {

void UiLoop::begin() {
  std::lock_guard lock(mutex_);
  running_ = true;
  started_ = true;
  ui_thread_ = std::this_thread::get_id();
}

void UiLoop::end() {
  // The aborts are copied out and run after the lock is released, because each one ends in forget,
  // which takes mutex_ again and erases from open_.
  std::vector<std::function<void()>> aborts;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    for (auto& [id, abort] : open_) aborts.push_back(abort);
  }
  for (auto& abort : aborts) abort();
}

bool UiLoop::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool UiLoop::not_started() const {
  std::lock_guard lock(mutex_);
  return !started_;
}

bool UiLoop::on_ui_thread() const {
  std::lock_guard lock(mutex_);
  return running_ && ui_thread_ == std::this_thread::get_id();
}

void UiLoop::forget(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  open_.erase(id);
}

namespace {

gboolean run_work(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

bool UiLoop::post(std::uint64_t id, std::function<void()> work, std::function<void()> abort) {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return false;
    // Registered under the same lock as the running_ check, so end either finds this abort or post
    // refuses the request.
    open_.emplace(id, std::move(abort));
  }
  auto* heap = new std::function<void()>(std::move(work));
  if (on_ui_thread()) {
    // Already on the loop's thread: run now; asynchronous work completes in wait_here.
    run_work(heap);
    free_work(heap);
  } else {
    // Always queued, never run on the caller's thread, even if the loop has just ended.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_work, heap, free_work);
  }
  return true;
}

// TRUE lets each turn sleep until an event arrives. Other sources are dispatched meanwhile, so
// handlers can run inside this wait.
void UiLoop::wait_here(const std::function<bool()>& ready) {
  while (!ready()) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace host::gtk

// Hands work from any thread to the GTK main loop and waits for its outcome. While the loop
// is not running, or once it has ended, waiting callers get HostError at once instead of
// hanging on a loop that will never answer.
#pragma once

#include "host/host.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace host::gtk {

inline constexpr const char* LOOP_GONE = "画面は閉じられています";

class UiLoop;

// One outstanding request: settled once, by its work, or by the loop ending.
template <class T>
struct Slot {
  std::promise<T> promise;
  std::atomic<bool> settled{false};
  UiLoop* loop = nullptr;
  std::uint64_t id = 0;
};

template <class T>
class Reply {
 public:
  explicit Reply(std::shared_ptr<Slot<T>> slot) : slot_(std::move(slot)) {}
  void value(T v) const;
  void error(const std::string& text) const;
  bool settled() const { return slot_->settled.load(); }

 private:
  bool claim() const;
  std::shared_ptr<Slot<T>> slot_;
};

class UiLoop {
 public:
  void begin();  // on the UI thread, as the loop starts
  void end();    // on the UI thread, after the loop has stopped: fails what is still open
  bool running() const;
  // True until the loop first starts: the main thread may then use GTK directly.
  bool not_started() const;
  bool on_ui_thread() const;

  // Runs start(reply) on the UI thread and waits until the reply is settled.
  template <class T>
  T call(std::function<void(Reply<T>)> start);

  void forget(std::uint64_t id);

 private:
  bool post(std::uint64_t id, std::function<void()> work, std::function<void()> abort);
  void wait_here(const std::function<bool()>& ready);

  mutable std::mutex mutex_;
  bool running_ = false;
  bool started_ = false;
  std::thread::id ui_thread_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::function<void()>> open_;
};

template <class T>
bool Reply<T>::claim() const {
  if (slot_->settled.exchange(true)) return false;
  slot_->loop->forget(slot_->id);
  return true;
}

template <class T>
void Reply<T>::value(T v) const {
  if (claim()) slot_->promise.set_value(std::move(v));
}

template <class T>
void Reply<T>::error(const std::string& text) const {
  if (claim()) slot_->promise.set_exception(std::make_exception_ptr(HostError(text)));
}

template <class T>
T UiLoop::call(std::function<void(Reply<T>)> start) {
  auto slot = std::make_shared<Slot<T>>();
  slot->loop = this;
  std::future<T> result = slot->promise.get_future();
  {
    std::lock_guard lock(mutex_);
    slot->id = next_id_++;
  }
  Reply<T> reply(slot);
  auto work = [start = std::move(start), reply] {
    if (reply.settled()) return;  // given up when the loop ended
    try {
      start(reply);
    } catch (const std::exception& e) {
      reply.error(e.what());
    }
  };
  if (!post(slot->id, std::move(work), [reply] { reply.error(LOOP_GONE); })) throw HostError(LOOP_GONE);
  if (on_ui_thread()) wait_here([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  return result.get();
}

}  // namespace host::gtk

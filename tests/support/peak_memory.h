// How much memory a piece of work needs at its peak, measured in a child process so that
// what the test program itself holds does not count.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

namespace test_support {

// Bytes of resident memory the work added at its peak. Runs it in a forked child (which
// starts with the parent's pages) and compares with a child that does nothing.
inline long peak_memory_growth(const std::function<void()>& work) {
  auto peak_of = [](const std::function<void()>* fn) -> long {
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      try {
        if (fn) (*fn)();
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("the measured work failed in its child process");
    return usage.ru_maxrss * 1024L;
  };
  const long base = peak_of(nullptr);
  return peak_of(&work) - base;
}

}  // namespace test_support

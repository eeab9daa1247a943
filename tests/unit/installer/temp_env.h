// A temporary folder with HOME and the XDG folders pointed into it, so that tests never
// touch the real home. Restores the variables afterwards.
#pragma once

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/paths.h"

namespace fs = std::filesystem;

class TempEnv {
 public:
  TempEnv() : temp_("mirulen-inst-"), root_(temp_.path()) {
    set("HOME", root_ / "home");
    set("XDG_CONFIG_HOME", root_ / "home/.config");
    set("XDG_DATA_HOME", root_ / "home/.local/share");
    fs::create_directories(root_ / "home");
  }
  ~TempEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  TempEnv(const TempEnv&) = delete;
  TempEnv& operator=(const TempEnv&) = delete;

  void set(const std::string& name, const fs::path& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::unsetenv(name.c_str());
  }
  const fs::path& root() const { return root_; }
  fs::path home() const { return root_ / "home"; }

 private:
  test_support::TempDir temp_;
  fs::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

inline void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  core::write_file(p, bytes);
}
inline std::string get(const fs::path& p) { return core::read_file(p); }

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

// A child process that lives until the object goes away.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  // Runs body in a forked copy of this process, which ends when body returns.
  explicit Child(const std::function<void()>& body) {
    pid_ = ::fork();
    if (pid_ == 0) {
      body();
      ::_exit(0);
    }
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Polls until the condition holds or five seconds have passed.
inline bool eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 100; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return cond();
}

// Runs a shell command; returns its exit status and combined output.
inline std::pair<int, std::string> run_command(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return {-1, out};
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

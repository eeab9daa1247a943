// A FAQ configuration pointing into a fresh temporary folder, with the log captured.
#pragma once

#include "faq/config.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include "temp_dir.h"
#include <vector>

class FaqEnv {
 public:
  // temp_ is declared before dir_ because dir_ is read from it. The reset comes first since setup
  // keeps earlier values for empty arguments.
  FaqEnv() : temp_("faqtest."), dir_(temp_.path()) {
    faq::reset();
    faq::SetupArgs a;
    a.app = "Mirulen";
    a.version = "1.7.11";
    a.db_path = (dir_ / "data" / "lexo.db").string();
    a.table = "faq";
    a.here = dir_.string();
    a.bundle = (dir_ / "_internal").string();
    // Captures this, so the destructor resets the configuration before lines_ goes. The lock is
    // for tests that save from several threads.
    a.log = [this](std::string_view line) {
      std::lock_guard g(mu_);
      lines_.emplace_back(line);
    };
    faq::setup(a);
  }
  ~FaqEnv() { faq::reset(); }
  const std::filesystem::path& dir() const { return dir_; }
  std::vector<std::string> log() {
    std::lock_guard g(mu_);
    return lines_;
  }

 private:
  test_support::TempDir temp_;
  std::filesystem::path dir_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

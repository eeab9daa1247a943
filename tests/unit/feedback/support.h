// A throw-away program folder for the feedback component, and environment overrides.
#pragma once

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace feedback::testing {

class ProgramDir {
 public:
  // Creates an empty folder and points the component's program folder at it.
  ProgramDir();
  ~ProgramDir();
  ProgramDir(const ProgramDir&) = delete;
  ProgramDir& operator=(const ProgramDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  // Writes feedback.ini (raw bytes) beside the "executable", or into _internal.
  void write_ini(std::string_view bytes, bool internal = false) const;

 private:
  test_support::TempDir temp_;
  std::filesystem::path dir_;
};

// Sets (or with nullopt unsets) environment variables for one scope.
class EnvOverride {
 public:
  EnvOverride(std::vector<std::pair<std::string, std::optional<std::string>>> vars);
  ~EnvOverride();
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string read_bytes(const std::filesystem::path& p);

// A local peer program (test server, proxy) started for one test. It prints "READY <port>"
// on its first output line once it listens; closing its stdin or SIGTERM ends it.
class Peer {
 public:
  explicit Peer(std::vector<std::string> argv);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  int port() const { return port_; }

 private:
  void stop();
  int pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

// A throw-away certificate authority and two server certificates it signed: one for
// "localhost"/127.0.0.1, one for another name only. Files in `dir`.
struct Certificates {
  explicit Certificates(const std::filesystem::path& dir);
  std::filesystem::path ca, cert, key, other_cert, other_key;
};

// A test suite whose tests share one certificate authority: making it costs openssl runs,
// so it is made once per suite and removed with the suite's folder.
template <typename Suite>
class CertificateSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certs_ = std::make_unique<Certificates>(shared_dir()); }
  static void TearDownTestSuite() {
    certs_.reset();
    std::filesystem::remove_all(shared_dir());
  }
  static std::filesystem::path shared_dir() {
    static const std::filesystem::path dir = [] {
      std::string t = (std::filesystem::temp_directory_path() / "fbcerts_XXXXXX").string();
      return std::filesystem::path(mkdtemp(t.data()));
    }();
    return dir;
  }
  static inline std::unique_ptr<Certificates> certs_;
};

// An executable shell script that records its arguments (NUL-separated) into `record` and
// exits with `status`.
void write_recorder(const std::filesystem::path& script, const std::filesystem::path& record, int status);
// The arguments a recorder saw; empty when it never ran.
std::vector<std::string> recorded_args(const std::filesystem::path& record);

// Folder of the test peers' scripts.
std::filesystem::path peers_dir();

}  // namespace feedback::testing

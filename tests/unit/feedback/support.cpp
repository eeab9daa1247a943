/*
 * Builds the surroundings the feedback tests run in: a program folder, environment variables,
 * helper processes, certificates and recording scripts. ProgramDir, EnvOverride and Peer change
 * something outside themselves in the constructor and undo it in the destructor, so a test's
 * scopes decide how long each change lasts. The environment belongs to the whole process, and a
 * Peer started while an EnvOverride is alive inherits the changed variables.
 */
#include "support.h"

#include "feedback/settings.h"

#include "core/paths.h"

#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace feedback::testing {

namespace fs = std::filesystem;

ProgramDir::ProgramDir() : temp_("fbtest_"), dir_(temp_.path()) { set_program_dir(dir_); }

// The body runs before temp_ is destroyed, so the component stops pointing at the folder first. It
// resets to an empty path, not to an earlier ProgramDir's folder.
ProgramDir::~ProgramDir() { set_program_dir({}); }

void ProgramDir::write_ini(std::string_view bytes, bool internal) const {
  fs::path dir = internal ? dir_ / "_internal" : dir_;
  fs::create_directories(dir);
  core::write_file(dir / CONFIG_NAME, bytes);
}

EnvOverride::EnvOverride(std::vector<std::pair<std::string, std::optional<std::string>>> vars) {
  for (auto& [name, value] : vars) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

EnvOverride::~EnvOverride() {
  // Undoing backwards matters when a name is listed twice: for A=old set to 1 and then 2, saved_
  // holds old, 1, and only the reverse order ends at old.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      unsetenv(it->first.c_str());
  }
}

std::string read_bytes(const fs::path& p) { return core::read_file(p); }

Peer::Peer(std::vector<std::string> argv) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // The child must not keep its own copy of the write end, or its stdin would never reach end of
  // file when stop() closes ours.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With our copy of the write end closed, fgets below gets end of file if the child dies before
  // printing anything, instead of blocking.
  close(in[0]);
  close(out[1]);
  stdin_fd_ = in[1];
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  pid_ = pid;
  FILE* f = fdopen(out[0], "r");
  char line[256] = {};
  bool ready = f && fgets(line, sizeof line, f) && std::sscanf(line, "READY %d", &port_) == 1;
  if (f) fclose(f);
  if (!ready) {
    // A constructor that throws gets no destructor call, so the child has to be ended here.
    stop();
    throw std::runtime_error(argv[0] + " did not become ready: " + line);
  }
}

Peer::~Peer() { stop(); }

void Peer::stop() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  stdin_fd_ = -1;
  if (pid_ > 0) {
    // Closing stdin asks the peer to stop and clean up after itself; SIGTERM if it lingers.
    int status;
    bool gone = false;
    // Polls for up to 100 × 20 ms, about 2 seconds; waitpid also reaps the child, so no zombie is
    // left.
    for (int i = 0; i < 100 && !gone; ++i) {
      gone = waitpid(pid_, &status, WNOHANG) == pid_;
      if (!gone) usleep(20000);
    }
    if (!gone) {
      kill(pid_, SIGTERM);
      waitpid(pid_, &status, 0);
    }
  }
  pid_ = -1;
}

namespace {
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}
}  // namespace

Certificates::Certificates(const fs::path& dir) {
  ca = dir / "ca.pem";
  cert = dir / "server.pem";
  key = dir / "server.key";
  other_cert = dir / "other.pem";
  other_key = dir / "other.key";
  std::string d = dir.string();
  run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=MirulenTestCA -keyout " + d + "/ca.key -out " +
      ca.string());
  // Makes a key and a request, then signs it with the CA made above, which must already exist. The
  // names go in through the extension file because signing does not copy them from the request by
  // default.
  auto leaf = [&](const fs::path& crt, const fs::path& k, const std::string& cn, const std::string& san) {
    std::string csr = crt.string() + ".csr", ext = crt.string() + ".ext";
    core::write_file(ext, "subjectAltName=" + san + "\n");
    run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + cn + " -keyout " + k.string() + " -out " + csr);
    run("openssl x509 -req -days 2 -in " + csr + " -CA " + ca.string() + " -CAkey " + d + "/ca.key -CAcreateserial" +
        " -extfile " + ext + " -out " + crt.string());
  };
  leaf(cert, key, "localhost", "DNS:localhost,IP:127.0.0.1");
  leaf(other_cert, other_key, "other.example", "DNS:other.example");
}

void write_recorder(const fs::path& script, const fs::path& record, int status) {
  // The shell's printf reuses its format for each argument, so "a" and "b c" are stored as a, NUL,
  // b c, NUL, and spaces or newlines inside an argument survive.
  core::write_file(
      script, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record.string() + "'\nexit " + std::to_string(status) + "\n");
  fs::permissions(script, fs::perms::owner_all);
}

std::vector<std::string> recorded_args(const fs::path& record) {
  std::vector<std::string> args;
  std::error_code ec;
  if (!fs::exists(record, ec)) return args;
  std::string all = core::read_file(record);
  size_t start = 0;
  for (size_t nul; (nul = all.find('\0', start)) != std::string::npos; start = nul + 1)
    args.push_back(all.substr(start, nul - start));
  return args;
}

fs::path peers_dir() { return fs::path(MIRULEN_FIXTURES).parent_path() / "unit" / "feedback" / "peers"; }

}  // namespace feedback::testing

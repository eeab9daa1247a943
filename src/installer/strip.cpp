/*
 * Splits an ELF program into a stripped copy and a debug file beside it by running objcopy twice.
 * strip_program gives the copy the program's modification time and compares the two on a later
 * call to skip finished work; run turns a failed command into an exception.
 */
#include "installer/strip.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace installer {

namespace {

void run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so args[0] must be a path. It returns its error instead of
  // setting errno.
  if (int err = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ); err != 0)
    throw std::system_error(err, std::generic_category(), args[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  // Death by a signal counts as failure too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
    throw std::runtime_error("failed: " + line);
  }
}

}  // namespace

bool is_program(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char magic[4] = {};
  // The literal is split because the hex escape would otherwise take the E as another digit.
  return in.read(magic, sizeof magic) && std::memcmp(magic,
                                                     "\x7f"
                                                     "ELF",
                                                     4) == 0;
}

void strip_program(const fs::path& objcopy, const fs::path& program, const fs::path& stripped) {
  const auto time = fs::last_write_time(program);
  fs::path debug = stripped;
  debug += ".debug";
  std::error_code ec;
  if (fs::exists(debug, ec) && fs::exists(stripped, ec) && fs::last_write_time(stripped, ec) == time) return;

  fs::create_directories(stripped.parent_path());
  fs::path temp = stripped;
  temp += ".part";
  // Must run first: the second command reads the debug file for its checksum.
  run({objcopy.string(), "--only-keep-debug", program.string(), debug.string()});
  // The link names the debug file and holds its checksum, so a debugger takes only the
  // information that belongs to exactly this build.
  run({objcopy.string(), "--strip-all", "--add-gnu-debuglink=" + debug.string(), program.string(), temp.string()});
  fs::permissions(temp, fs::status(program).permissions());
  fs::last_write_time(temp, time);
  // Comes last, so stripped only appears with its mode and time already set.
  fs::rename(temp, stripped);
}

}  // namespace installer

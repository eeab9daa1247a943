// The clock a test keeps in a file (MIRULEN_NOW naming one). It is asked for by every import
// row and every screen, so the file is opened as seldom as can be while a running program
// still follows each rewrite of it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace core {

class ClockFile {
 public:
  using Wall = std::function<std::chrono::system_clock::time_point()>;
  // `wall` is the real clock, against which readings age and time stamps are compared; the
  // system's unless a test moves it.
  explicit ClockFile(Wall wall = std::chrono::system_clock::now);

  // The time the file holds (parse_local of its first line); nullopt when it is not a regular
  // file of at most BYTES_MAX bytes holding one. A FIFO or a device is refused without being
  // read. The file is opened again only when it is another file or has another size or time
  // stamp than at the last reading, or when that reading is a second old. A same-size rewrite
  // within one tick of the file system's time stamps shows no change, so a reading made within
  // a second of the file's time stamp is not relied on: every call reads again until then.
  std::optional<std::time_t> read(const std::string& path);
  // How many times a file has been opened, for a test to count.
  size_t opens() const;

  static constexpr size_t BYTES_MAX = 64;

 private:
  struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::chrono::system_clock::time_point mtime;
    bool operator==(const Stamp&) const = default;
  };
  struct Reading {
    std::string path;
    Stamp stamp;
    std::chrono::system_clock::time_point at;
    std::optional<std::time_t> value;
  };
  // Opens, checks and reads the file, and keeps the reading when it can be relied on.
  std::optional<std::time_t> read_now(const std::string& path, std::chrono::system_clock::time_point at);

  Wall wall_;
  mutable std::mutex mutex_;
  std::optional<Reading> kept_;
  size_t opens_ = 0;
};

}  // namespace core

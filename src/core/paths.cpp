/*
 * Finds the running executable, expands home and variable references in path text, builds file
 * URLs and moves whole files in and out of memory. The functions share no state. An executable
 * that cannot be found gives an empty path, while failed reads and writes throw.
 */
#include "core/paths.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <cstring>
#include <cerrno>

namespace core {

std::filesystem::path exe_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

namespace {

bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string home_dir() {
  const char* h = std::getenv("HOME");
  return h ? h : "";
}

}  // namespace

std::string expand_user_and_vars(std::string_view text) {
  std::string s(text);
  // Only a bare "~" or one before a slash of either kind counts, so "~name" is left alone. With
  // HOME unset or empty the "~" stays.
  if (!s.empty() && s[0] == '~' && (s.size() == 1 || s[1] == '/' || s[1] == '\\')) {
    std::string home = home_dir();
    if (!home.empty()) s = home + s.substr(1);
  }
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '%') {
      size_t close = s.find('%', i + 1);
      // An empty "%%" is no reference: the first sign is copied and the second may still open one,
      // as in "%%HOME%".
      if (close != std::string::npos && close > i + 1) {
        std::string name = s.substr(i + 1, close - i - 1);
        if (const char* v = std::getenv(name.c_str())) {
          out += v;
          i = close + 1;
          continue;
        }
        out += s.substr(i, close - i + 1);
        i = close + 1;
        continue;
      }
    } else if (c == '$' && i + 1 < s.size()) {
      if (s[i + 1] == '{') {
        size_t close = s.find('}', i + 2);
        if (close != std::string::npos) {
          std::string name = s.substr(i + 2, close - i - 2);
          const char* v = name.empty() ? nullptr : std::getenv(name.c_str());
          out += v ? std::string(v) : s.substr(i, close - i + 1);
          i = close + 1;
          continue;
        }
      } else if (name_char(s[i + 1])) {
        // The name runs as far as name characters go, so "$HOME/x" looks up HOME but "$HOME_x"
        // looks up HOME_x.
        size_t end = i + 1;
        while (end < s.size() && name_char(s[end])) ++end;
        std::string name = s.substr(i + 1, end - i - 1);
        const char* v = std::getenv(name.c_str());
        out += v ? std::string(v) : s.substr(i, end - i);
        i = end;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

std::string file_url(const std::filesystem::path& p) {
  std::string abs = std::filesystem::absolute(p).generic_string();
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : abs) {
    bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                std::strchr("/-_.~", c) != nullptr;
    if (safe) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The byte is unsigned, so the shift gives an index from 0 to 15 even for bytes from 80 up;
      // a space, 20, becomes %20.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + p.string() + ": " + std::strerror(errno));
  // One read of the size the file has now; whatever it grows by meanwhile comes after.
  std::error_code ec;
  const auto size = std::filesystem::file_size(p, ec);
  std::string data(ec ? 0 : static_cast<size_t>(size), '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<size_t>(in.gcount()));
  if (in.bad()) throw std::runtime_error("cannot read " + p.string());
  // A read of exactly the expected size does not reach the end of the file, so later growth is
  // picked up here. When the size could not be had, the buffer was empty and the whole content
  // comes this way.
  if (!in.eof()) data.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + p.string());
  return data;
}

void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + p.string() + ": " + std::strerror(errno));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a failure that shows only then, such as a full disk, is still
  // caught by the test below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace core

#include "core/codec.h"

#include "core/text.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace core {
namespace {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv_open failed: ") + from);
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts as much as possible; stops at the first unconvertible input.
  // Returns the number of input bytes left unconverted.
  size_t convert(std::string_view in, std::string& out) {
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buf[4096];
    while (left > 0) {
      char* dst = buf;
      size_t room = sizeof buf;
      size_t rc = iconv(cd_, &src, &left, &dst, &room);
      out.append(buf, static_cast<size_t>(dst - buf));
      if (rc == static_cast<size_t>(-1) && errno != E2BIG) break;
    }
    char* dst = buf;
    size_t room = sizeof buf;
    iconv(cd_, nullptr, nullptr, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
    return left;
  }

 private:
  iconv_t cd_;
};

std::optional<std::string> decode_strict(const char* from, std::string_view bytes) {
  Iconv cv("UTF-8", from);
  std::string out;
  if (cv.convert(bytes, out) != 0) return std::nullopt;
  return out;
}

}  // namespace

bool has_utf8_bom(std::string_view bytes) { return bytes.substr(0, 3) == UTF8_BOM; }

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) { ++i; continue; }
    int len;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) { len = 2; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { len = 3; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { len = 4; min = 0x10000; }
    else return false;
    if (i + len > s.size()) return false;
    char32_t c = b & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) {
      auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) return false;
      c = (c << 6) | (cb & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::optional<std::string> decode_utf8(std::string_view bytes) {
  if (has_utf8_bom(bytes)) bytes.remove_prefix(3);
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

std::optional<std::string> decode_cp932(std::string_view bytes) { return decode_strict("CP932", bytes); }
std::optional<std::string> decode_euc_jp(std::string_view bytes) { return decode_strict("EUC-JP", bytes); }

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    // Validate one sequence at a time so a bad byte costs only itself.
    size_t start = i;
    auto b = static_cast<unsigned char>(bytes[i]);
    size_t len = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    if (len && start + len <= bytes.size() && is_valid_utf8(bytes.substr(start, len))) {
      out.append(bytes.substr(start, len));
      i += len;
    } else {
      append_utf8(out, 0xFFFD);
      ++i;
    }
  }
  return out;
}

std::optional<Decoded> decode_user_text(std::string_view bytes) {
  bool bom = has_utf8_bom(bytes);
  if (auto t = decode_utf8(bytes)) return Decoded{std::move(*t), bom ? Encoding::utf8_bom : Encoding::utf8};
  if (auto t = decode_cp932(bytes)) return Decoded{std::move(*t), Encoding::cp932};
  return std::nullopt;
}

std::string encode_cp932(std::string_view utf8) {
  Iconv cv("CP932", "UTF-8");
  std::string out;
  while (!utf8.empty()) {
    size_t left = cv.convert(utf8, out);
    if (left == 0) break;
    utf8.remove_prefix(utf8.size() - left);
    // Skip the one character CP932 lacks and stand "?" in for it.
    size_t i = 0;
    next_char(utf8, i);
    utf8.remove_prefix(i);
    out += '?';
  }
  return out;
}

std::optional<std::string> encode_cp932_strict(std::string_view utf8) {
  Iconv cv("CP932", "UTF-8");
  std::string out;
  if (cv.convert(utf8, out) != 0) return std::nullopt;
  return out;
}

}  // namespace core

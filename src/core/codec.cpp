#include "core/codec.h"

#include "core/text.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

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

// glibc's CP932 departs from Microsoft's code page 932, the table Windows and Excel read
// with, in two ways. It lacks five single bytes Microsoft gives a character to, so a file
// holding one would not read at all:
constexpr std::pair<char32_t, unsigned char> MS_SINGLE_BYTES[] = {
    {0x0080, 0x80}, {0xF8F0, 0xA0}, {0xF8F1, 0xFD}, {0xF8F2, 0xFE}, {0xF8F3, 0xFF}};
// And it writes look-alikes for three characters Microsoft's table lacks: "¥100" would come
// back as "\100", "—" as "―", silently changed instead of marked with "?".
constexpr char32_t GLIBC_LOOK_ALIKES[] = {0x00A5, 0x203E, 0x2014};

std::optional<char32_t> ms_single_byte_char(unsigned char byte) {
  for (auto [c, b] : MS_SINGLE_BYTES)
    if (b == byte) return c;
  return std::nullopt;
}

std::optional<char> ms_single_byte_of(char32_t c) {
  for (auto [ch, b] : MS_SINGLE_BYTES)
    if (ch == c) return static_cast<char>(b);
  return std::nullopt;
}

bool is_glibc_look_alike(char32_t c) {
  for (char32_t ch : GLIBC_LOOK_ALIKES)
    if (ch == c) return true;
  return false;
}

// CP932 of the text; a character it lacks becomes "?" when `replace`, else fails the whole text.
std::optional<std::string> encode_cp932_as(std::string_view utf8, bool replace) {
  Iconv cv("CP932", "UTF-8");
  std::string out;
  auto through_iconv = [&](std::string_view run) {
    while (!run.empty()) {
      size_t left = cv.convert(run, out);
      if (left == 0) break;
      if (!replace) return false;
      run.remove_prefix(run.size() - left);
      size_t i = 0;
      next_char(run, i);
      run.remove_prefix(i);
      out += '?';
    }
    return true;
  };
  // In UTF-8 each character of both lists starts with one of these bytes; exports are
  // large, so the others are passed over without decoding.
  static constexpr auto may_depart = [] {
    std::array<bool, 256> t{};
    t[0xC2] = t[0xE2] = t[0xEF] = true;
    return t;
  }();
  size_t run = 0;
  for (size_t at = 0; at < utf8.size(); ++at) {
    if (!may_depart[static_cast<unsigned char>(utf8[at])]) continue;
    size_t next = at;
    char32_t c = next_char(utf8, next);
    auto single = ms_single_byte_of(c);
    if (!single && !is_glibc_look_alike(c)) continue;
    if (!through_iconv(utf8.substr(run, at - run))) return std::nullopt;
    if (single)
      out += *single;
    else if (replace)
      out += '?';
    else
      return std::nullopt;
    run = next;
    at = next - 1;
  }
  if (!through_iconv(utf8.substr(run))) return std::nullopt;
  return out;
}

}  // namespace

bool has_utf8_bom(std::string_view bytes) { return bytes.substr(0, 3) == UTF8_BOM; }

bool is_valid_utf8(std::string_view s) {
  // The well-formed sequences of the Unicode standard (its table 3-7): the second byte's
  // range depends on the first, which rules out overlong forms, surrogates and code points
  // past U+10FFFF; every later byte is 80-BF.
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(s[at]); };
  const auto tail = [&](size_t at) { return (byte(at) & 0xC0) == 0x80; };
  size_t i = 0;
  while (i < s.size()) {
    // Runs of ASCII, eight bytes at a time.
    for (uint64_t word; i + sizeof word <= s.size(); i += sizeof word) {
      std::memcpy(&word, s.data() + i, sizeof word);
      if (word & 0x8080808080808080u) break;
    }
    if (i == s.size()) break;
    const unsigned char b = byte(i);
    if (b < 0x80) {
      ++i;
    } else if (b >= 0xC2 && b <= 0xDF) {
      if (i + 2 > s.size() || !tail(i + 1)) return false;
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (i + 3 > s.size() || !tail(i + 1) || !tail(i + 2)) return false;
      if ((b == 0xE0 && byte(i + 1) < 0xA0) || (b == 0xED && byte(i + 1) > 0x9F)) return false;
      i += 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (i + 4 > s.size() || !tail(i + 1) || !tail(i + 2) || !tail(i + 3)) return false;
      if ((b == 0xF0 && byte(i + 1) < 0x90) || (b == 0xF4 && byte(i + 1) > 0x8F)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

std::optional<std::string> decode_utf8(std::string_view bytes) {
  if (has_utf8_bom(bytes)) bytes.remove_prefix(3);
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

std::optional<std::string> decode_cp932(std::string_view bytes) {
  Iconv cv("UTF-8", "CP932");
  std::string out;
  while (!bytes.empty()) {
    size_t left = cv.convert(bytes, out);
    if (left == 0) break;
    bytes.remove_prefix(bytes.size() - left);
    auto c = ms_single_byte_char(static_cast<unsigned char>(bytes.front()));
    if (!c) return std::nullopt;
    append_utf8(out, *c);
    bytes.remove_prefix(1);
  }
  return out;
}
std::optional<std::string> decode_euc_jp(std::string_view bytes) { return decode_strict("EUC-JP", bytes); }

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    // Validate one sequence at a time so a bad byte costs only itself.
    size_t start = i;
    auto b = static_cast<unsigned char>(bytes[i]);
    size_t len = b < 0x80                   ? 1
                 : (b >= 0xC2 && b <= 0xDF) ? 2
                 : (b >= 0xE0 && b <= 0xEF) ? 3
                 : (b >= 0xF0 && b <= 0xF4) ? 4
                                            : 0;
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

std::optional<Decoded> decode_user_text(std::string bytes) {
  const bool bom = has_utf8_bom(bytes);
  if (is_valid_utf8(std::string_view(bytes).substr(bom ? UTF8_BOM.size() : 0))) {
    if (bom) bytes.erase(0, UTF8_BOM.size());
    return Decoded{std::move(bytes), bom ? Encoding::utf8_bom : Encoding::utf8};
  }
  if (auto t = decode_cp932(bytes)) return Decoded{std::move(*t), Encoding::cp932};
  return std::nullopt;
}

std::string encode_cp932(std::string_view utf8) { return *encode_cp932_as(utf8, true); }

std::optional<std::string> encode_cp932_strict(std::string_view utf8) { return encode_cp932_as(utf8, false); }

}  // namespace core

/*
 * Turns bytes into base64 text and back by shifting them through an integer, three bytes to four
 * six-bit characters. The encoder works on whole groups and then pads the remainder. The decoder
 * collects characters one at a time, so skipped characters may fall anywhere, even inside a group.
 */
#include "core/base64.h"

namespace core {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts keep bytes from 0x80 up from being sign-extended over their neighbours where char
    // is signed.
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += ALPHABET[v >> 18 & 63];
    out += ALPHABET[v >> 12 & 63];
    out += ALPHABET[v >> 6 & 63];
    out += ALPHABET[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes remain: "M" (0x4D) gives the values 19 and 16, so "TQ==".
    unsigned v = (unsigned char)bytes[i] << 16 | (rest == 2 ? (unsigned char)bytes[i + 1] << 8 : 0);
    out += ALPHABET[v >> 18 & 63];
    out += ALPHABET[v >> 12 & 63];
    out += rest == 2 ? ALPHABET[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned acc = 0;
  int quad = 0;  // data characters of the current group of four
  int pads = 0;
  for (unsigned char c : text) {
    if (c == '=') {
      // A fill only counts once two data characters of the group are there;
      // a complete fill ends the data.
      if (quad >= 2 && quad + ++pads >= 4) {
        if (quad == 2) {
          out += char(acc >> 4 & 0xFF);
        } else {
          out += char(acc >> 10 & 0xFF);
          out += char(acc >> 2 & 0xFF);
        }
        quad = 0;
        break;
      }
      continue;
    }
    int v = value_of(c);
    if (v < 0) continue;
    // A data character cancels a fill begun before it, so "TQ=x=" reads like "TQx=".
    pads = 0;
    acc = acc << 6 | unsigned(v);
    if (++quad == 4) {
      out += char(acc >> 16 & 0xFF);
      out += char(acc >> 8 & 0xFF);
      out += char(acc & 0xFF);
      acc = 0;
      quad = 0;
    }
  }
  if (quad != 0) return std::nullopt;
  return out;
}

}  // namespace core

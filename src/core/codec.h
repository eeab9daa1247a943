// Text encodings users hand us: UTF-8 (with or without BOM), CP932 and EUC-JP.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

enum class Encoding { utf8_bom, utf8, cp932, euc_jp };

// Strict decoders: any invalid sequence fails the whole text. CP932, here and below, is
// Microsoft's code page 932, the table Windows and Excel read and write with.
bool is_valid_utf8(std::string_view bytes);
std::optional<std::string> decode_utf8(std::string_view bytes);  // a leading BOM is dropped
std::optional<std::string> decode_cp932(std::string_view bytes);
std::optional<std::string> decode_euc_jp(std::string_view bytes);
// Invalid sequences become U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// UTF-8 with an optional BOM, else CP932; nullopt when neither decodes the whole text.
struct Decoded {
  std::string text;
  Encoding encoding;
};
// The bytes are taken by value: a caller that hands its buffer over (a temporary, std::move)
// gets UTF-8 text back in that same buffer, without a copy of a large file.
std::optional<Decoded> decode_user_text(std::string bytes);

// CP932 with "?" for every character it lacks; no look-alike stands in for one.
std::string encode_cp932(std::string_view utf8);
// CP932, or nullopt when a character cannot be encoded.
std::optional<std::string> encode_cp932_strict(std::string_view utf8);

bool has_utf8_bom(std::string_view bytes);
inline constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

}  // namespace core

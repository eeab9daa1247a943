// A settings file as lines: how it was encoded and broken into lines, and what each line is.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec.h"

namespace installer {

struct IniText {
  std::vector<std::string> lines;  // UTF-8, without line breaks
  core::Encoding encoding = core::Encoding::utf8;
  std::string newline = "\n";  // "\r\n" when the text held CR LF anywhere
  bool final_newline = false;
};

// Decodes the bytes (UTF-8 with mark, UTF-8, else CP932); throws std::runtime_error
// when they are neither.
IniText parse_ini_text(std::string_view bytes);
IniText read_ini_text(const std::filesystem::path& p);

// The lines joined in the file's own style and encoded in its own encoding; throws
// std::runtime_error when a character cannot be encoded.
std::string encode_ini_text(const IniText& t);

// "[name]" alone on its line (white space around allowed): the name trimmed and lower-cased.
std::optional<std::string> section_of(std::string_view line);
// "key = value" or "key: value", not commented out: the key trimmed and lower-cased.
std::optional<std::string> key_of(std::string_view line);
bool is_blank(std::string_view line);

}  // namespace installer

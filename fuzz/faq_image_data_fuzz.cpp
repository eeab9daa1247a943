// Any text as the src the page asks about, and any bytes as the image file behind it:
// turning the text into a path and reading the image give an answer, never a failure,
// and a file that is read comes back whole in its data URL.
#include "core/base64.h"
#include "core/paths.h"
#include "faq/images.h"
#include "scratch_dir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string percent_encoded(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string path = faq::path_from_url(text);
  faq::is_windows_form(path);
  faq::image_data(text.substr(0, 512));

  // The same bytes as a picture file, named through a file URL.
  static const auto file = fuzz::scratch_dir() / "画像 #1.png";
  core::write_file(file, text);
  const auto answer = faq::image_data("file://" + percent_encoded(file.string()));
  if (!answer["ok"].get<bool>()) std::abort();
  const std::string url = answer["data"].get<std::string>();
  const size_t comma = url.find(',');
  if (url.rfind("data:image/png;base64,", 0) != 0 || core::base64_decode(url.substr(comma + 1)) != text) std::abort();
  return 0;
}

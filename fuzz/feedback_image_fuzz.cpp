// A picture as the page sends it, built from any bytes: name, data (often a data URL) and
// mime. Decoding refuses with std::invalid_argument or gives a usable file name and a type.
#include "feedback/archive.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// Splits the input at the first two NUL bytes: name, data, mime.
std::string_view take(std::string_view& rest) {
  size_t cut = rest.find('\0');
  std::string_view part = rest.substr(0, cut);
  rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string name(take(rest));
  const std::string body(take(rest));
  const std::string mime(rest);

  feedback::json img = feedback::json::object();
  // Invalid UTF-8 cannot come from the page's JSON; keep the object as a page would send it.
  img["name"] = name;
  img["data"] = body;
  if (!mime.empty()) img["mime"] = mime;
  try {
    img.dump();
  } catch (const feedback::json::exception&) {
    return 0;
  }
  feedback::DecodedImage d;
  try {
    d = feedback::_decode_image(img);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  if (d.name.empty() || d.mime.empty()) std::abort();
  if (d.name.find('/') != std::string::npos || d.name.find('\0') != std::string::npos) std::abort();
  return 0;
}

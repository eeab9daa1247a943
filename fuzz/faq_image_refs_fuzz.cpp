// Any text: the reference rewriter keeps the line structure, leaves everything alone when
// the mapping gives nothing, and replaces only sources it was asked about.
#include "faq/image_refs.h"
#include "faq/sources.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (faq::rewrite_image_refs(text, [](const std::string&) { return std::string(); }) != text) std::abort();

  size_t asked = 0;
  const std::string out = faq::rewrite_image_refs(text, [&](const std::string& src) {
    if (src.empty()) std::abort();
    ++asked;
    return std::string("R");
  });
  if (std::count(out.begin(), out.end(), '\n') != std::count(text.begin(), text.end(), '\n')) std::abort();
  if (asked == 0 && out != text) std::abort();
  // Sources come from data: classifying and resolving any of them must hold up too.
  const std::string src = text.substr(0, 256);
  faq::src_kind(src);
  faq::_local_file(src, "/base");
  return 0;
}

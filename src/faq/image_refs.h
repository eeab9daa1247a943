// Finding the image references of a Markdown answer outside code and replacing their src.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace faq {

// Called with every image src outside fenced blocks and code spans, Markdown images first,
// then HTML img tags; a non-empty result other than the src itself replaces the src and
// nothing else. The line structure stays as it was.
using SrcMap = std::function<std::string(const std::string& src)>;
std::string rewrite_image_refs(std::string_view text, const SrcMap& map);

}  // namespace faq

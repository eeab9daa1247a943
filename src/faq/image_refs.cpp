/*
 * Replaces image sources in an answer while leaving code untouched. Lines are split into fenced
 * blocks, which are copied, and runs of other lines, which are kept together so that an image tag
 * may span several lines. Each run is cut at its code spans, and only the pieces between them go
 * through the two image patterns. Everything is joined again with newlines, so text without
 * replacements comes back unchanged.
 */
#include "faq/image_refs.h"

#include "core/text.h"
#include "faq/regex.h"

#include <vector>

namespace faq {

namespace {

const Regex& fence_line() {
  static const Regex re(R"(^\s*(?:```|~~~))");
  return re;
}
// The back-reference makes a span close with as many backticks as opened it.
const Regex& code_span() {
  static const Regex re(R"((`+)[^`\n]*?\1)");
  return re;
}
// Splits around the source so the rest can be put back: "![a](x.png =200x)" gives "![a](", "x.png"
// and " =200x)".
const Regex& md_image() {
  static const Regex re(R"((!\[[^\]]*\]\(\s*)([^)\s]+)((?:\s+=[^)]*)?\s*\)))");
  return re;
}
// Group 2 is the quote, or empty for an unquoted source, and group 4 must repeat it.
const Regex& html_image() {
  static const Regex re(R"((<img\b[^>]*?\bsrc\s*=\s*)(["']?)([^"'\s>]+)(\2))", true);
  return re;
}

// Text outside code: Markdown images first, then HTML tags on the result.
std::string rewrite_plain(std::string_view text, const SrcMap& map) {
  std::string step = md_image().replace(text, [&](std::string_view s, const Groups& g) {
    std::string src(group(s, g[2]));
    std::string rep = map(src);
    if (rep.empty() || rep == src) return std::string(group(s, g[0]));
    return std::string(group(s, g[1])) + rep + std::string(group(s, g[3]));
  });
  return html_image().replace(step, [&](std::string_view s, const Groups& g) {
    std::string src(group(s, g[3]));
    std::string rep = map(src);
    if (rep.empty() || rep == src) return std::string(group(s, g[0]));
    return std::string(group(s, g[1])) + std::string(group(s, g[2])) + rep + std::string(group(s, g[4]));
  });
}

std::string rewrite_run(std::string_view text, const SrcMap& map) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    Groups g = code_span().find(text, pos);
    if (g.empty()) break;
    out += rewrite_plain(text.substr(pos, g[0].begin - pos), map);
    out += group(text, g[0]);
    pos = g[0].end;
  }
  if (pos < text.size()) out += rewrite_plain(text.substr(pos), map);
  return out;
}


}  // namespace

std::string rewrite_image_refs(std::string_view text, const SrcMap& map) {
  std::vector<std::string> blocks;
  std::string run;
  bool in_run = false;
  bool inside = false;
  auto flush = [&] {
    // Tests in_run, not whether run is empty: a run made of one empty line is empty text but still
    // a line, and dropping it would join its neighbours.
    if (in_run) blocks.push_back(rewrite_run(run, map));
    run.clear();
    in_run = false;
  };
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (fence_line().matches(line)) {
      flush();
      blocks.emplace_back(line);
      inside = !inside;
    } else if (inside) {
      blocks.emplace_back(line);
    } else {
      if (in_run) run += '\n';
      run += line;
      in_run = true;
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  flush();
  return core::join(blocks, "\n");
}

}  // namespace faq

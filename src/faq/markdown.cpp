#include "faq/markdown.h"

#include "core/codec.h"
#include "core/text.h"
#include "faq/config.h"
#include "faq/regex.h"

namespace faq {

namespace {

const Regex& question_line() {
  static const Regex re(R"(^##\s+(.+?)\s*$)");
  return re;
}

const Regex& category_line() {
  static const Regex re(R"(^\s*(?:分類|カテゴリ|category)\s*[:：]\s*(.*)$)", true);
  return re;
}

bool is_blank(std::string_view line) { return core::trim(line).empty(); }

// An entry being read: its answer is a span of the text, from the first line after the
// question (and category) to the end of the last line before the next question.
struct Open {
  std::string question;
  std::string category;
  size_t answer_begin = std::string_view::npos;
  size_t answer_end = 0;
  bool category_checked = false;
};

void close_entry(const Open& e, std::string_view text, std::vector<MdEntry>& out) {
  std::string question = core::trim(e.question);
  if (question.empty()) return;
  std::string answer;
  if (e.answer_begin != std::string_view::npos) {
    // Only empty lines go at the start: a first line of blanks belongs to the answer.
    std::string_view span = text.substr(e.answer_begin, e.answer_end - e.answer_begin);
    const size_t lead = span.find_first_not_of('\n');
    answer = lead == std::string_view::npos ? std::string() : rtrim(span.substr(lead));
  }
  out.push_back({question, e.category, answer});
}

}  // namespace

std::string rtrim(std::string_view s) {
  size_t end = 0;
  size_t i = 0;
  while (i < s.size()) {
    char32_t c = core::next_char(s, i);
    if (!core::is_space(c)) end = i;
  }
  return std::string(s.substr(0, end));
}

std::string decode_bytes(std::string_view bytes) {
  if (auto t = core::decode_utf8(bytes)) return *t;
  if (auto t = core::decode_cp932(bytes)) return *t;
  if (auto t = core::decode_euc_jp(bytes)) return *t;
  if (core::has_utf8_bom(bytes)) bytes.remove_prefix(core::UTF8_BOM.size());
  return core::decode_utf8_lossy(bytes);
}

std::vector<MdEntry> parse_md(std::string_view text, size_t limit) {
  const std::string normal = core::normalize_newlines(text);
  const std::string_view all = normal;
  std::vector<MdEntry> out;
  std::optional<Open> cur;
  for (size_t start = 0; start <= all.size() && out.size() <= limit;) {
    size_t nl = all.find('\n', start);
    if (nl == std::string_view::npos) nl = all.size();
    const std::string_view line = all.substr(start, nl - start);
    const size_t line_start = start;
    start = nl + 1;
    if (Groups g = question_line().find(line); !g.empty()) {
      if (cur) close_entry(*cur, all, out);
      cur = Open{std::string(group(line, g[1])), "", std::string_view::npos, 0, false};
      continue;
    }
    if (!cur) continue;
    if (!cur->category_checked) {
      if (is_blank(line)) continue;
      cur->category_checked = true;
      if (Groups g = category_line().find(line); !g.empty()) {
        cur->category = core::trim(group(line, g[1]));
        continue;
      }
    }
    if (cur->answer_begin == std::string_view::npos) cur->answer_begin = line_start;
    cur->answer_end = nl;
  }
  if (cur && out.size() <= limit) close_entry(*cur, all, out);
  return out;
}

std::string to_md(const std::vector<MdEntry>& entries, const std::string& title) {
  std::string head = title;
  if (head.empty()) {
    std::string app = config().app;
    head = app.empty() ? "FAQ" : "FAQ（" + app + "）";
  }
  std::string out = "# " + head + "\n\n" + "<!-- 「## 」で始まる行が質問です。その次の「分類:」の行は任意。\n" +
                    "     回答の中で見出しを使うときは ### 以下にしてください。 -->\n\n";
  for (const auto& e : entries) {
    out += "## " + core::trim(e.question) + "\n";
    std::string category = core::trim(e.category);
    // Trailing blanks go, but the first line keeps its indentation (an indented code block).
    std::string answer;
    if (!core::trim(e.answer).empty())
      answer = rtrim(std::string_view(e.answer).substr(e.answer.find_first_not_of("\r\n")));
    // Blank lines right after a question are skipped on reading, so an answer whose first
    // line is blanks reads back whole only behind a category line, an empty one if need be.
    if (!category.empty())
      out += "分類: " + category + "\n";
    else if (!answer.empty() && is_blank(answer.substr(0, answer.find_first_of("\r\n"))))
      out += "分類:\n";
    out += "\n";
    if (!answer.empty()) out += answer + "\n\n";
  }
  return rtrim(out) + "\n";
}

}  // namespace faq

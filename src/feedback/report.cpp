#include "feedback/report.h"

#include "core/text.h"

namespace feedback {
namespace {

inline constexpr const char* DEFAULT_SUBJECT = "[{種別}] {アプリ}{版} {標題}";
inline constexpr const char* NO_TITLE = "（標題なし）";
inline constexpr const char* IMAGES_LABEL = "【添付画像　　】";
inline constexpr const char* DEFAULT_IMAGE_NAME = "image.png";
inline constexpr const char* ENV_HEADING = "＜環境＞";

std::string field_value(const Fields& f, const std::string& name) {
  if (name == "app") return f.app;
  if (name == "version") return f.version;
  if (name == "feature") return f.feature;
  if (name == "kind") return f.kind;
  return f.title;
}

}  // namespace

std::string version_part(const std::string& version) {
  if (version.empty()) return "";
  return version[0] == 'v' ? " " + version : " v" + version;
}

std::string collapse_spaces(std::string_view s) {
  std::string out;
  bool in_space = false;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t c = core::next_char(s, i);
    if (core::is_space(c)) {
      in_space = true;
      continue;
    }
    if (in_space && !out.empty()) out += ' ';
    in_space = false;
    out.append(s.substr(start, i - start));
  }
  return out;
}

std::string rtrim(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    // Step back over one UTF-8 sequence.
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t i = start;
    if (!core::is_space(core::next_char(s, i))) break;
    end = start;
  }
  return std::string(s.substr(0, end));
}

std::string build_subject(const json& payload, const Settings& cfg) {
  Fields f = _fields(payload, cfg);
  std::string subject = cfg["mail_subject"].empty() ? DEFAULT_SUBJECT : cfg["mail_subject"];
  subject = core::replace_all(subject, "{種別}", f.kind);
  subject = core::replace_all(subject, "{アプリ}", f.app);
  subject = core::replace_all(subject, "{版}", version_part(f.version));
  subject = core::replace_all(subject, "{標題}", f.title.empty() ? NO_TITLE : f.title);
  subject = core::replace_all(subject, "{対象機能}", f.feature);
  return collapse_spaces(subject);
}

std::string build_subject(const json& payload) { return build_subject(payload, *current_config()); }

std::string build_body(const json& payload, const Settings& cfg, bool with_env) {
  Fields f = _fields(payload, cfg);
  std::vector<std::string> lines;
  for (const auto& [field, label] : LABELS) lines.push_back(label + field_value(f, field));
  lines.push_back("");
  lines.push_back(rtrim(payload_text(payload, "body").value_or("")));
  lines.push_back("");

  const json* images = nullptr;
  if (payload.is_object()) {
    auto it = payload.find("images");
    if (it != payload.end() && it->is_array() && !it->empty()) images = &*it;
  }
  if (images) {
    lines.push_back(std::string(IMAGES_LABEL) + std::to_string(images->size()) + " 枚");
    int n = 0;
    for (const auto& img : *images) {
      std::string name = payload_text(img, "name").value_or("");
      if (name.empty()) name = DEFAULT_IMAGE_NAME;
      lines.push_back("\u3000 " + std::to_string(++n) + ". " + name);
    }
    lines.push_back("");
  }
  if (with_env) {
    std::string rule;
    for (int i = 0; i < 30; ++i) rule += "\u2500";
    lines.push_back(rule);
    lines.push_back(ENV_HEADING);
    for (const auto& r : env_lines()) lines.push_back("\u3000" + _pad(r.name) + " : " + r.value);
  }
  return rtrim(core::join(lines, "\n")) + "\n";
}

std::string build_body(const json& payload, bool with_env) { return build_body(payload, *current_config(), with_env); }

}  // namespace feedback

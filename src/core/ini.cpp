/*
 * Turns INI text into sections of ordered key and value pairs and answers lookups on them. The
 * parser takes one line at a time and keeps pointers to the current entries and to the value still
 * open, so that indented lines can extend it. Lookups try the named section, then the defaults.
 * References are expanded only at lookup, so they may name entries that come later in the text.
 */
#include "core/ini.h"

#include "core/text.h"

namespace core {
namespace {

const IniEntries* find_entries(const std::vector<IniData::Section>& sections, std::string_view name) {
  for (const auto& s : sections)
    if (s.name == name) return &s.entries;
  return nullptr;
}

const std::string* find_value(const IniEntries& entries, std::string_view key) {
  for (const auto& [k, v] : entries)
    if (k == key) return &v;
  return nullptr;
}

size_t indent_of(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  return n;
}

}  // namespace

class IniParser {
 public:
  IniParser(IniOptions opts) : opts_(opts), data_(opts) {}

  IniResult run(std::string_view text) {
    std::string normalized = normalize_newlines(text);
    std::string_view rest = normalized;
    int lineno = 0;
    while (!rest.empty() || lineno == 0) {
      size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      ++lineno;
      if (!line_(line, lineno)) break;
      if (nl == std::string_view::npos) break;
    }
    finish_value_();
    // A strict fault drops everything read so far; the lenient dialect hands over the entries it
    // gathered, along with the first fault.
    if (opts_.strict && !error_.empty()) return {IniData(opts_), error_};
    return {std::move(data_), error_};
  }

 private:
  // Returns false when the reading must stop at this line.
  bool line_(std::string_view line, int lineno) {
    std::string stripped = trim(line);
    size_t indent = indent_of(line);
    if (!stripped.empty() && (stripped[0] == '#' || stripped[0] == ';')) return true;
    if (stripped.empty()) {
      // Blank lines are only counted, since they belong to the value only if a deeper line
      // follows: "k=a", a blank line and "  b" give a, two line breaks, b.
      if (value_) pending_blanks_++;
      return true;
    }
    // The indent is compared with that of the key's own line, so an indented key needs a still
    // deeper line to continue it. As this test comes before those for sections and keys, a
    // continuing line may hold "[" or "=" as plain text.
    if (value_ && indent > value_indent_) {
      for (; pending_blanks_ > 0; --pending_blanks_) value_->push_back('\n');
      value_->push_back('\n');
      value_->append(stripped);
      return true;
    }
    finish_value_();

    if (stripped.front() == '[') {
      size_t close = stripped.rfind(']');
      if (close != std::string::npos && close > 1) return section_(stripped.substr(1, close - 1), lineno);
    }
    size_t eq = stripped.find_first_of("=:");
    if (eq == std::string::npos || eq == 0 || trim(stripped.substr(0, eq)).empty()) {
      fault_("line " + std::to_string(lineno) + ": cannot be read: " + stripped);
      return !opts_.strict;
    }
    if (!entries_) {
      fault_("line " + std::to_string(lineno) + ": entry before the first section: " + stripped);
      return false;
    }
    std::string key = trim(stripped.substr(0, eq));
    if (opts_.lower_keys) key = to_lower(key);
    if (find_value(*entries_, key)) {
      fault_("line " + std::to_string(lineno) + ": key '" + key + "' repeated in section '" + section_name_ + "'");
      return false;
    }
    entries_->emplace_back(key, trim(stripped.substr(eq + 1)));
    // The pointer stays valid while the value is open, because finish_value_() clears it before
    // another entry can be added and move the strings.
    value_ = &entries_->back().second;
    value_indent_ = indent;
    return true;
  }

  bool section_(std::string name, int lineno) {
    bool seen = name == "DEFAULT" ? default_seen_ : find_entries(data_.sections_, name) != nullptr;
    if (seen) {
      fault_("line " + std::to_string(lineno) + ": section '" + name + "' repeated");
      return false;
    }
    if (name == "DEFAULT") {
      default_seen_ = true;
      entries_ = &data_.defaults_;
    } else {
      data_.sections_.push_back({name, {}});
      // Adding a section can move the earlier ones, so the pointer is taken anew from the last.
      entries_ = &data_.sections_.back().entries;
    }
    section_name_ = std::move(name);
    return true;
  }

  void finish_value_() {
    value_ = nullptr;
    pending_blanks_ = 0;
  }

  void fault_(std::string text) {
    if (error_.empty()) error_ = std::move(text);
  }

  IniOptions opts_;
  IniData data_;
  IniEntries* entries_ = nullptr;
  std::string section_name_;
  bool default_seen_ = false;
  std::string* value_ = nullptr;
  size_t value_indent_ = 0;
  int pending_blanks_ = 0;
  std::string error_;
};

IniResult parse_ini(std::string_view text, IniOptions opts) { return IniParser(opts).run(text); }

bool IniData::has_section(std::string_view name) const { return find_entries(sections_, name) != nullptr; }

std::optional<std::string> IniData::raw(std::string_view section, std::string_view key) const {
  std::string k = opts_.lower_keys ? to_lower(key) : std::string(key);
  if (const auto* entries = find_entries(sections_, section))
    if (const auto* v = find_value(*entries, k)) return *v;
  if (const auto* v = find_value(defaults_, k)) return *v;
  return std::nullopt;
}

std::optional<std::string> IniData::get(std::string_view section, std::string_view key) const {
  // DEFAULT is kept apart from the sections, so asking for it by name gives nothing.
  if (!has_section(section)) return std::nullopt;
  auto v = raw(section, key);
  if (!v || !opts_.interpolate) return v;
  return interpolate(section, *v, 1);
}

std::string IniData::interpolate(std::string_view section, std::string_view value, int depth) const {
  // Stops references that lead back to themselves, such as a = %(a)s. The value asked for has
  // depth 1, and depth 11 throws.
  if (depth > 10) throw IniError("interpolation nested too deeply in section '" + std::string(section) + "'");
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    if (i + 1 < value.size() && value[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t close = value.find(")s", i);
    if (i + 1 >= value.size() || value[i + 1] != '(' || close == std::string_view::npos)
      throw IniError("'%' must be followed by '%' or '(': " + std::string(value.substr(i)));
    std::string name(value.substr(i + 2, close - i - 2));
    auto ref = raw(section, name);
    if (!ref) throw IniError("bad interpolation reference '" + name + "' in section '" + std::string(section) + "'");
    out += interpolate(section, *ref, depth + 1);
    // For "%(home)s/x", close is 6 and the name is the 4 characters from position 2; i becomes 7
    // and the loop moves it on to the slash.
    i = close + 1;
  }
  return out;
}

}  // namespace core

/*
 * Merges missing keys from the shipped settings file into the user's one as plain line insertions.
 * Both files are parsed into lines; dist_keys collects what is offered, user_sections finds what
 * is present and where each section ends, and merge inserts the difference, backs up the old file
 * and writes the new one. merge_new_keys lets errors through, while merge_kept turns them into
 * messages and records its additions in MERGED for the closing report.
 */
#include "installer/ini_merge.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "core/clock.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/fill.h"
#include "installer/ini_lines.h"

namespace fs = std::filesystem;

namespace installer {

std::vector<std::string> MERGED;

namespace {

constexpr const char* MSG_MERGE_FAILED = "\u3000\u3000%s への書き足しはできませんでした（%s）";
constexpr const char* MSG_MERGED = "\u3000\u3000%s に新しい設定項目を %d 個書き足しました（既存の値はそのまま）: %s";
constexpr const char* MSG_BACKUP_LEFT = "\u3000\u3000書き足す前の %s は .bak_<日時> として隣に残しました";
constexpr const char* MSG_NOTHING_MISSING = "\u3000\u3000%s に足りない設定項目はありません";
constexpr const char* MSG_SUMMARY = "設定ファイルに新しい設定項目を %d 個書き足しました：%s";

// The key is lower-cased for comparison; the block keeps the lines exactly as shipped.
struct DistKey {
  std::string key;
  std::vector<std::string> block;  // explanatory lines, then the key line
};

// Keys of the named sections in file order, each with the lines that explain it.
std::map<std::string, std::vector<DistKey>> dist_keys(const IniText& dist, const std::set<std::string>& named) {
  std::map<std::string, std::vector<DistKey>> out;
  std::string section;
  bool in_named = false;
  std::vector<std::string> pending;
  for (const auto& line : dist.lines) {
    if (auto s = section_of(line)) {
      section = *s;
      in_named = named.count(section) > 0;
      // Lines above a header do not explain the first key below it.
      pending.clear();
      continue;
    }
    if (!in_named) continue;
    auto key = key_of(line);
    if (!key) {
      // Comments and blank lines wait here until the next key line claims them.
      pending.push_back(line);
      continue;
    }
    auto& keys = out[section];
    // A repeated key keeps its first occurrence, also when its section appears twice in the file.
    bool seen = std::any_of(keys.begin(), keys.end(), [&](const DistKey& k) { return k.key == *key; });
    if (!seen) {
      // Leading blank lines are dropped because merge puts one blank line before each block. With
      // "", "; port" and "port=1", the block is "; port" and "port=1".
      auto first = std::find_if(pending.begin(), pending.end(), [](const std::string& l) { return !is_blank(l); });
      DistKey k{*key, std::vector<std::string>(first, pending.end())};
      k.block.push_back(line);
      keys.push_back(std::move(k));
    }
    pending.clear();
  }
  return out;
}

struct UserSection {
  size_t insert_at = 0;  // after the section's last non-blank line
  std::set<std::string> keys;
};

std::map<std::string, UserSection> user_sections(const IniText& user) {
  std::map<std::string, UserSection> out;
  UserSection* cur = nullptr;
  for (size_t i = 0; i < user.lines.size(); ++i) {
    const auto& line = user.lines[i];
    if (auto s = section_of(line)) {
      // A section that appears again shares one entry: its keys add up and insert_at moves to the
      // later part. The pointer stays valid as the map grows, since std::map does not move its
      // elements.
      cur = &out[*s];
      cur->insert_at = i + 1;
      continue;
    }
    // Lines before the first header belong to no section. Skipping blank ones puts new keys ahead
    // of the gap before the next header: for "[a]", "x=1", "", "[b]", section a gets 2 and b gets
    // 4.
    if (!cur || is_blank(line)) continue;
    cur->insert_at = i + 1;
    if (auto key = key_of(line)) cur->keys.insert(*key);
  }
  return out;
}

// The copy takes over the source's modification time, so a backup still shows when the user's file
// was last changed.
void copy_with_times(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::last_write_time(to, fs::last_write_time(from));
}

}  // namespace

namespace {

struct Added {
  std::string section, key;
};

// The merge proper; the added keys as section and key.
std::vector<Added> merge(const fs::path& dist_ini, const fs::path& user_ini, const std::vector<std::string>& sections) {
  // Lower-cased to match what section_of returns, with duplicates removed so that no key is added
  // twice. The caller's order decides the order of newly appended sections.
  std::vector<std::string> order;
  for (const auto& s : sections) {
    std::string lower = core::to_lower(s);
    if (std::find(order.begin(), order.end(), lower) == order.end()) order.push_back(lower);
  }
  const std::set<std::string> named(order.begin(), order.end());
  IniText dist = read_ini_text(dist_ini);
  IniText user = read_ini_text(user_ini);
  auto offered = dist_keys(dist, named);
  auto present = user_sections(user);

  std::vector<Added> added;
  // Keyed by line index in the user's file before any insertion; the sorted map is what allows
  // working from the bottom up below.
  std::map<size_t, std::vector<std::string>> inserts;
  std::vector<std::string> appended;
  for (const auto& section : order) {
    auto it = present.find(section);
    std::vector<std::string> lines;
    // A section the shipped file lacks yields an empty list here and so adds nothing.
    for (const auto& k : offered[section]) {
      if (it != present.end() && it->second.keys.count(k.key)) continue;
      lines.push_back("");
      lines.insert(lines.end(), k.block.begin(), k.block.end());
      added.push_back({section, k.key});
    }
    if (lines.empty()) continue;
    if (it != present.end()) {
      auto& at = inserts[it->second.insert_at];
      at.insert(at.end(), lines.begin(), lines.end());
    } else {
      // The user's file has no such section, so a header is written too, with the name in lower
      // case.
      appended.push_back("");
      appended.push_back("[" + section + "]");
      appended.insert(appended.end(), lines.begin(), lines.end());
    }
  }
  // With nothing to add, neither a backup nor a write takes place.
  if (added.empty()) return added;

  // Latest insertion point first, so the earlier points still name the right lines.
  for (auto it = inserts.rbegin(); it != inserts.rend(); ++it)
    user.lines.insert(user.lines.begin() + static_cast<long>(it->first), it->second.begin(), it->second.end());
  // The new sections go on last, because adding them at the end shifts no insertion point.
  user.lines.insert(user.lines.end(), appended.begin(), appended.end());
  if (!appended.empty()) user.final_newline = true;
  // Encoding comes before any change on disk: a shipped comment with a character that CP932 lacks
  // throws here, with the user's file untouched and no backup made.
  std::string bytes = encode_ini_text(user);

  fs::path backup = user_ini;
  backup += ".bak_" + core::now_stamp();
  // The backup must be complete before the next line overwrites the original.
  copy_with_times(user_ini, backup);
  core::write_file(user_ini, bytes);
  return added;
}

std::vector<std::string> dotted(const std::vector<Added>& added) {
  std::vector<std::string> out;
  for (const auto& a : added) out.push_back(a.section + "." + a.key);
  return out;
}

}  // namespace

std::vector<std::string> merge_new_keys(const fs::path& dist_ini, const fs::path& user_ini,
                                        const std::vector<std::string>& sections) {
  return dotted(merge(dist_ini, user_ini, sections));
}

std::vector<std::string> merge_kept(const fs::path& dist_ini, const fs::path& user_ini,
                                    const std::vector<std::string>& sections, const Say& say) {
  const std::string name = user_ini.filename().string();
  std::vector<Added> added;
  try {
    // The assignment happens only if the whole merge succeeded, so a failure leaves MERGED without
    // any of its keys.
    added = merge(dist_ini, user_ini, sections);
  } catch (const std::exception& e) {
    say(core::fill(MSG_MERGE_FAILED, {name, e.what()}));
    return {};
  }
  if (added.empty()) {
    say(core::fill(MSG_NOTHING_MISSING, {name}));
    return {};
  }
  // The summary names the file and the bare key, as in "app.ini: port", while the returned list
  // uses "section.key".
  for (const auto& a : added) MERGED.push_back(name + ": " + a.key);
  say(core::fill(MSG_MERGED, {name, std::to_string(added.size()), core::join(dotted(added), "、")}));
  say(core::fill(MSG_BACKUP_LEFT, {name}));
  return dotted(added);
}

std::string report_text() {
  if (MERGED.empty()) return "";
  return core::fill(MSG_SUMMARY, {std::to_string(MERGED.size()), core::join(MERGED, "、")});
}

void report(const KindLog& log) {
  std::string text = report_text();
  // Nothing is logged when no key was added.
  if (!text.empty()) log(text, "ok");
}

}  // namespace installer

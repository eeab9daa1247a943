/*
 * Moves entries between Markdown files and the store. An import parses the file and takes in its
 * images first, then matches entries to stored rows by question text and writes them in one
 * transaction. An export goes the other way: it lists the matching entries, turns their local
 * images into data URLs and writes a single file. Seeding shares the import's reader and limits
 * but fills only an empty, unmarked store, and it leaves image references as they are.
 */
#include "faq/exchange.h"

#include "core/fill.h"
#include "core/paths.h"
#include "core/text.h"
#include "faq/images.h"
#include "faq/markdown.h"
#include "faq/store.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <unordered_map>

namespace fs = std::filesystem;

namespace faq {

namespace {

constexpr const char* MSG_UNREADABLE = "読み込めません: %s";
constexpr const char* MSG_NO_QUESTION = "「## 」で始まる質問が見つかりませんでした";
constexpr const char* MSG_ADDED = "%d件を追加しました";
constexpr const char* MSG_UPDATED = "／%d件を書き換えました";
constexpr const char* MSG_SKIPPED = "／%d件は同じ質問があるので飛ばしました";
constexpr const char* LOG_IMPORT = "取り込み: 追加%d 書き換え%d 飛ばし%d （%s）";
constexpr const char* MSG_NOTHING_TO_EXPORT = "書き出す対象がありません";
constexpr const char* MSG_UNWRITABLE = "書き出せません: %s";
constexpr const char* MSG_EXPORTED = "%d件を書き出しました";
constexpr const char* LOG_EXPORT = "書き出し: %d件 %s";
constexpr const char* LOG_SEEDED = "初期FAQを取り込みました（%d件）: %s";
constexpr const char* LOG_SEED_FAILED = "初期FAQを読めませんでした: ";
constexpr const char* MSG_FILE_TOO_LARGE = "ファイルが大きすぎます（%sMB、上限 %dMB）";
constexpr const char* MSG_TOO_MANY = "質問が多すぎます（上限 %d件）";
constexpr const char* MSG_REFUSED_IMAGES = "／フォルダの外にある画像や大きすぎる画像は取り込みませんでした: %s";
constexpr const char* REFUSED_JOIN = "、";
constexpr size_t REFUSED_SHOWN = 10;

std::string num(long long n) { return std::to_string(n); }

// The entries of a FAQ file within FILE_MAX and ENTRIES_MAX; throws with the reason.
std::vector<MdEntry> read_entries(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw std::runtime_error(path + ": is a folder");
  const std::uintmax_t size = fs::file_size(path, ec);
  // Sizes are shown in MiB with one decimal: 20971520 bytes give "20.0" against a limit of 16.
  auto too_large = [](std::uintmax_t n) {
    char mb[32];
    std::snprintf(mb, sizeof mb, "%.1f", static_cast<double>(n) / 1048576.0);
    return std::runtime_error(core::fill(MSG_FILE_TOO_LARGE, {mb, num(FILE_MAX / 1048576)}));
  };
  // A size that cannot be measured is no reason to stop here; the check after reading still
  // applies.
  if (!ec && size > FILE_MAX) throw too_large(size);
  std::vector<MdEntry> entries;
  {
    const std::string bytes = core::read_file(path);
    // The file may have grown between measuring and reading.
    if (bytes.size() > FILE_MAX) throw too_large(bytes.size());
    // parse_md() stops as soon as it holds more than the limit, so a huge file yields at most 5001
    // entries. That one extra entry is how the test below knows there were too many.
    entries = parse_md(decode_bytes(bytes), ENTRIES_MAX);
  }
  if (entries.size() > ENTRIES_MAX) throw std::runtime_error(core::fill(MSG_TOO_MANY, {num(ENTRIES_MAX)}));
  return entries;
}

// Keeps the message short: of 12 refused sources the first ten appear, each cut to 80 characters,
// followed by "…".
std::string refused_list(const std::vector<std::string>& refused) {
  std::vector<std::string> shown;
  for (size_t i = 0; i < refused.size() && i < REFUSED_SHOWN; ++i) shown.push_back(core::first_chars(refused[i], 80));
  std::string list = core::join(shown, REFUSED_JOIN);
  if (refused.size() > REFUSED_SHOWN) list += REFUSED_JOIN + std::string("…");
  return core::fill(MSG_REFUSED_IMAGES, {list});
}

// Exact comparison, so "NONE" is not a disabling word; the caller has already trimmed the text.
bool is_disabling_word(const std::string& s) {
  for (const char* w : {"なし", "無し", "none", "None", "0"})
    if (s == w) return true;
  return false;
}

}  // namespace

json import_md(const std::string& path, bool overwrite) {
  std::vector<MdEntry> entries;
  std::string md_dir;
  try {
    entries = read_entries(path);
    // Made absolute first, because a bare file name has no parent folder and relative images are
    // looked up beside the file.
    md_dir = fs::absolute(path).parent_path().string();
  } catch (const std::exception& e) {
    return {{"ok", false}, {"message", core::fill(MSG_UNREADABLE, {e.what()})}};
  }
  if (entries.empty()) return {{"ok", false}, {"path", path}, {"message", MSG_NO_QUESTION}};
  ImageAdopter images(md_dir);
  // Done before the transaction starts, so reading image files does not prolong it. One adopter
  // serves all entries, since its total cap and its list of refusals cover the whole import.
  for (auto& e : entries) e.answer = images.adopt(e.answer);

  core::sql::Db db = connect();
  const std::string t = tables().faq;
  long long added = 0, updated = 0, skipped = 0;
  // The stored questions and the next sort number are read in the same transaction that writes the
  // rows, so what they say still holds when the rows go in.
  core::sql::Transaction tx(db, true);
  // Questions already stored, each with its first row, kept up to date as the import adds.
  std::unordered_map<std::string, long long> known;
  {
    auto st = db.prepare("SELECT id, question FROM " + t + " ORDER BY id");
    while (st.step()) known.emplace(st.text(1), st.integer(0));
  }
  long long sort = next_sort(db, t);
  std::string now = now_s();
  auto update = db.prepare("UPDATE " + t + " SET answer = ?, category = ?, updated_at = ? WHERE id = ?");
  auto insert = db.prepare("INSERT INTO " + t +
                           " (question, answer, category, sort, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)");
  for (const auto& e : entries) {
    auto found = known.find(e.question);
    if (found != known.end() && !overwrite) {
      ++skipped;
    } else if (found != known.end()) {
      // Rewriting leaves sort and created_at alone, so the entry keeps its place in the list.
      update.bind_all(e.answer, e.category, now, static_cast<int64_t>(found->second));
      update.run();
      update.reset();
      ++updated;
    } else {
      insert.bind_all(e.question, e.answer, e.category, static_cast<int64_t>(sort++), now, now);
      insert.run();
      insert.reset();
      // Makes a question repeated within the file count as known. Two entries with the same new
      // question give one added and one skipped, or with overwrite one added and one updated, the
      // later answer staying.
      known.emplace(e.question, db.last_insert_id());
      ++added;
    }
  }
  tx.commit();

  log_line(core::fill(LOG_IMPORT, {num(added), num(updated), num(skipped), path}));
  std::string message = core::fill(MSG_ADDED, {num(added)});
  if (updated) message += core::fill(MSG_UPDATED, {num(updated)});
  if (skipped) message += core::fill(MSG_SKIPPED, {num(skipped)});
  if (!images.refused().empty()) message += refused_list(images.refused());
  return {{"ok", true},         {"path", path},       {"added", added},
          {"updated", updated}, {"skipped", skipped}, {"message", message}};
}

json export_md(const std::string& path, const std::string& q, const std::string& category) {
  json list = list_items(q, category);
  const json& items = list["items"];
  if (items.empty()) return {{"ok", false}, {"message", MSG_NOTHING_TO_EXPORT}};

  // One image used by many answers is read once.
  std::map<std::string, std::string> cache;
  const std::string base = image_base();
  auto embed = [&](const std::string& text) {
    return rewrite_image_refs(text, [&](const std::string& src) -> std::string {
      // An empty result tells rewrite_image_refs() to leave the reference as written, so an image
      // that cannot be found does not stop the export.
      auto file = _local_file(src, base);
      if (!file) return "";
      auto hit = cache.find(*file);
      // Failures are kept too, as empty text, so an unreadable image is tried once however often
      // it is cited.
      if (hit == cache.end()) hit = cache.emplace(*file, _data_of(*file)).first;
      return hit->second;
    });
  };
  std::vector<MdEntry> entries;
  entries.reserve(items.size());
  // Only these three fields travel. Ids, sort numbers and times stay behind, and an import numbers
  // new entries in file order.
  for (const auto& e : items) entries.push_back({e["question"], e["category"], embed(e["answer"])});

  try {
    core::write_file(path, to_md(entries));
  } catch (const std::exception& e) {
    return {{"ok", false}, {"message", core::fill(MSG_UNWRITABLE, {e.what()})}};
  }
  long long count = static_cast<long long>(entries.size());
  log_line(core::fill(LOG_EXPORT, {num(count), path}));
  return {{"ok", true}, {"path", path}, {"count", count}, {"message", core::fill(MSG_EXPORTED, {num(count)})}};
}

// A disabling word gives no seed, an empty choice searches for SEED_NAME, and anything else names
// one file; if that file is missing, there is no fallback to the search.
std::optional<std::string> seed_file() {
  std::string choice = core::trim(config().seed_path);
  if (is_disabling_word(choice)) return std::nullopt;
  if (choice.empty()) return find_file(SEED_NAME);
  std::string path = core::expand_user_and_vars(choice);
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return path;
  return std::nullopt;
}

int seed_if_new() {
  auto seed = seed_file();
  if (!seed) return 0;
  core::sql::Db db = connect();
  const Tables t = tables();
  try {
    // The tests, the entries and the mark share one transaction, so the mark is committed together
    // with the entries it stands for.
    core::sql::Transaction tx(db, true);
    auto mark = db.prepare("SELECT 1 FROM " + t.meta + " WHERE k = 'seeded'");
    if (mark.step()) return 0;
    auto any = db.prepare("SELECT 1 FROM " + t.faq + " LIMIT 1");
    if (any.step()) return 0;

    // A file that cannot be read or is over the limits throws to the catch below before the mark
    // is written, so the next call tries again.
    std::vector<MdEntry> entries = read_entries(*seed);
    std::string now = now_s();
    auto insert = db.prepare("INSERT INTO " + t.faq +
                             " (question, answer, category, sort, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)");
    long long sort = 0;
    for (const auto& e : entries) {
      insert.bind_all(e.question, e.answer, e.category, static_cast<int64_t>(++sort), now, now);
      insert.run();
      insert.reset();
    }
    // Written even when the file held no questions, so such a file is not read again on the next
    // start.
    db.prepare("INSERT OR REPLACE INTO " + t.meta + " (k, v) VALUES ('seeded', ?)").bind_all(now).run();
    tx.commit();
    int n = static_cast<int>(entries.size());
    log_line(core::fill(LOG_SEEDED, {num(n), *seed}));
    return n;
  } catch (const std::exception& e) {
    log_line(std::string(LOG_SEED_FAILED) + e.what());
    return 0;
  }
}

}  // namespace faq

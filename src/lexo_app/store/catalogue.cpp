// The catalogue kept in memory, reloaded when the database changed.
#include "lexo_app/store/catalogue.h"

#include "core/text.h"
#include "lexo_app/store/db.h"

#include <sys/stat.h>

#include <array>
#include <mutex>
#include <shared_mutex>

namespace lexo {

namespace {

// Which file a path names right now: a replaced or removed database is another file.
struct FileId {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{path.string(), st.st_dev, st.st_ino};
}

int64_t data_version(core::sql::Db& db) {
  auto st = db.prepare("PRAGMA data_version");
  st.step();
  return st.integer(0);
}

}  // namespace

class Catalogue {
 public:
  explicit Catalogue(const Collection& collection) : collection_(collection) {}

  std::shared_mutex mutex;
  std::vector<Card> cards;
  LatestResults latest;

  // Readers hold the shared lock, so the cards stay as they are while the first search of
  // this load lowers their fields.
  const std::vector<std::string>& search() {
    std::lock_guard lock(search_mutex_);
    if (!search_made_) {
      search_.clear();
      search_.reserve(cards.size());
      for (const Card& c : cards) search_.push_back(search_text(c));
      search_made_ = true;
    }
    return search_;
  }

  // Readers hold the shared lock, so the loaded entries stay where they are; the kept
  // connection is used by one of them at a time, here. The records must still be those of
  // the load, or the states would not belong to the results beside them.
  void make_memory(const std::vector<const Card*>* wanted_cards, const std::string& kind) {
    std::lock_guard lock(memory_mutex_);
    if (all_memory_) return;
    std::vector<const Card*> wanted;
    if (wanted_cards) {
      for (const Card* c : *wanted_cards) {
        const Latest* l = latest.find(c->reg_no, c->branch_no, kind);
        if (l && !l->memory_made) wanted.push_back(c);
      }
      if (wanted.empty()) return;
    }
    // One card key's records cost an index search each; for more than a quarter of the keys
    // one pass over every record is cheaper.
    const bool all = !wanted_cards || wanted.size() * 4 > latest.size();
    conn_->exec("BEGIN");
    try {
      if (data_version(*conn_) != version_) throw detail::StaleCatalogue{};
      if (all) {
        latest.take_memory(latest_results(*conn_, retention(), collection_.memory_params()));
        all_memory_ = true;
      } else {
        const MemoryParams w = collection_.memory_params();
        for (const Card* c : wanted) {
          auto newest = newest_record(*conn_, c->reg_no, c->branch_no, kind, retention(), w);
          latest.set_memory(c->reg_no, c->branch_no, kind, newest ? newest->memory : std::nullopt);
        }
      }
      conn_->exec("COMMIT");
    } catch (...) {
      conn_->exec("ROLLBACK");
      throw;
    }
  }

  // With the exclusive lock held: a grade just added through the kept connection. The state
  // follows from the one before when that one is made, or when there was none. A grade that is
  // not the newest of its history (a clock set back, or a record of the same second that sorts
  // after it) changes what came after it, and its key is replayed from the file.
  void added(const std::string& reg_no, int64_t branch_no, const std::string& kind, const std::string& grade,
             const std::string& now) {
    const Latest* before = latest.find(reg_no, branch_no, kind);
    if (before && before->done_at >= now) {
      reread(reg_no, branch_no, kind);
      return;
    }
    Latest next{grade, now, std::nullopt, false, before ? before->lapses : Lapses{}};
    next.lapses.newer(grade);
    if (!before || before->memory_made) {
      next.memory = next_state(before ? before->memory : std::nullopt, grade, now, retention(),
                               collection_.memory_params());
      next.memory_made = true;
    }
    latest.set(reg_no, branch_no, kind, std::move(next));
  }

  // With the exclusive lock held: one key's entry as its records in the file give it.
  void reread(const std::string& reg_no, int64_t branch_no, const std::string& kind) {
    if (auto newest = newest_record(*conn_, reg_no, branch_no, kind, retention(), collection_.memory_params()))
      latest.set(reg_no, branch_no, kind, std::move(*newest));
    else
      latest.erase(reg_no, branch_no, kind);
  }

  double retention() const { return collection_.settings().retention; }

  // With the exclusive lock held: the memory states made so far are of other parameters, so
  // the next reader loads afresh.
  void forget_memory() { loaded_ = false; }

  // With the exclusive lock held: the kept connection on the file the collection names now, and
  // the cards as that file holds them; a load made now makes every memory state when `with_memory`.
  core::sql::Db& current(bool with_memory = false) {
    try {
      const auto id = file_id(collection_.database());
      if (!conn_ || !id || id != id_) {
        forget();
        conn_.emplace(collection_.connect());  // creates the file or fails exactly as a fresh call would
        id_ = file_id(collection_.database());
      }
      const int64_t version = data_version(*conn_);
      if (!loaded_ || version != version_) reload(with_memory);
    } catch (...) {
      forget();
      throw;
    }
    return *conn_;
  }

 private:
  void forget() {
    conn_.reset();
    id_.reset();
    loaded_ = false;
  }

  void reload(bool with_memory) {
    loaded_ = false;
    // One read transaction, so the cards, the records and the version belong together.
    conn_->exec("BEGIN");
    try {
      version_ = data_version(*conn_);
      cards = load_cards(*conn_);
      // Most cards are tested in both kinds; more keys than that only grow the table. The
      // memory states, when wanted, come from the same read of the records.
      latest = with_memory ? latest_results(*conn_, retention(), collection_.memory_params(), 2 * cards.size())
                           : newest_results(*conn_, 2 * cards.size());
      conn_->exec("COMMIT");
    } catch (...) {
      conn_->exec("ROLLBACK");
      throw;
    }
    {
      std::lock_guard lock(search_mutex_);
      search_made_ = false;
      search_.clear();
    }
    {
      std::lock_guard lock(memory_mutex_);
      all_memory_ = with_memory;
    }
    loaded_ = true;
  }

  const Collection& collection_;
  std::mutex memory_mutex_;
  bool all_memory_ = false;
  std::mutex search_mutex_;
  std::vector<std::string> search_;
  bool search_made_ = false;
  std::optional<core::sql::Db> conn_;
  std::optional<FileId> id_;
  int64_t version_ = 0;
  bool loaded_ = false;
};

std::shared_ptr<Catalogue> make_catalogue(const Collection& collection) {
  return std::make_shared<Catalogue>(collection);
}

namespace {

std::array<const std::string*, 9> search_fields(const Card& c) {
  return {&c.word, &c.pos, &c.ja, &c.en, &c.ex_en, &c.ex_ja, &c.note, &c.reg_no, &c.level};
}

}  // namespace

std::string search_text(const Card& c) {
  std::string out;
  for (const std::string* f : search_fields(c)) {
    if (f != &c.word) out += '\0';
    out += core::to_lower(*f);
  }
  return out;
}

bool any_field_holds(const Card& c, std::string_view needle) {
  for (const std::string* f : search_fields(c))
    if (core::to_lower(*f).find(needle) != std::string::npos) return true;
  return false;
}

const std::vector<std::string>& CatalogueView::search() const { return catalogue.search(); }

void CatalogueView::make_memory() const { catalogue.make_memory(nullptr, {}); }

void CatalogueView::make_memory(const std::vector<const Card*>& cards, const std::string& kind) const {
  catalogue.make_memory(&cards, kind);
}

namespace detail {

CatalogueReadLock::CatalogueReadLock(Catalogue& catalogue, CatalogueLoad load) : catalogue_(catalogue) {
  Catalogue& c = catalogue_;
  {
    std::unique_lock exclusive(c.mutex);
    c.current(load == CatalogueLoad::with_memory);
  }
  c.mutex.lock_shared();
  view_.emplace(CatalogueView{c.cards, c.latest, c});
}

CatalogueReadLock::~CatalogueReadLock() { catalogue_.mutex.unlock_shared(); }

}  // namespace detail

void catalogue_forget_memory(const Collection& collection) {
  Catalogue& c = collection.catalogue();
  std::unique_lock exclusive(c.mutex);
  c.forget_memory();
}

AddedRecord catalogue_add_record(const Collection& collection, const std::string& reg_no, int64_t branch_no,
                                 const std::string& kind, const std::string& grade, const std::string& now,
                                 const std::string& mode) {
  Catalogue& c = collection.catalogue();
  std::unique_lock exclusive(c.mutex);
  // Current before the write, so that after it only this card's latest result differs; the
  // connection's own commits leave its data_version as it was.
  core::sql::Db& db = c.current();
  AddedRecord added = add_record(db, reg_no, branch_no, kind, grade, now, mode);
  c.added(reg_no, branch_no, kind, grade, now);
  return added;
}

std::optional<std::string> catalogue_remove_record(const Collection& collection, const std::string& reg_no,
                                                   int64_t branch_no, const std::string& kind, const std::string& uid) {
  Catalogue& c = collection.catalogue();
  std::unique_lock exclusive(c.mutex);
  core::sql::Db& db = c.current();
  auto grade = remove_record(db, reg_no, branch_no, kind, uid);
  if (grade) c.reread(reg_no, branch_no, kind);
  return grade;
}

}  // namespace lexo

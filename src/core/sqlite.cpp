#include "core/sqlite.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace core::sql {

namespace {

// One writer at a time per database file inside this process, in the order they came.
// SQLite's own busy wait retries at intervals and favours nobody, so under many writers one
// of them can wait past its timeout; in turn, nobody here waits on the file's lock but for
// another process. A connection holds its turn from its first write until it is back in
// autocommit mode (the end of its transaction).
class WriteTurns {
 public:
  // Never destroyed: connections kept in other statics close after this one would be gone.
  static WriteTurns& instance() {
    static auto* turns = new WriteTurns;
    return *turns;
  }

  void take(sqlite3* db) {
    std::unique_lock lock(mutex_);
    if (holders_.count(db)) return;
    const char* file = sqlite3_db_filename(db, "main");
    if (!file || !*file) return;  // a private in-memory database has nobody to wait for
    Queue& q = queues_[file];
    const uint64_t ticket = q.next++;
    changed_.wait(lock, [&] { return q.serving == ticket; });
    holders_.emplace(db, file);
  }

  void release_if_idle(sqlite3* db) {
    if (!sqlite3_get_autocommit(db)) return;  // mid-transaction: the turn stays, no lock needed
    std::lock_guard lock(mutex_);
    auto it = holders_.find(db);
    if (it == holders_.end() || !sqlite3_get_autocommit(db)) return;
    ++queues_[it->second].serving;
    holders_.erase(it);
    changed_.notify_all();
  }

  void release(sqlite3* db) {
    std::lock_guard lock(mutex_);
    auto it = holders_.find(db);
    if (it == holders_.end()) return;
    ++queues_[it->second].serving;
    holders_.erase(it);
    changed_.notify_all();
  }

 private:
  struct Queue {
    uint64_t next = 0;
    uint64_t serving = 0;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Queue> queues_;
  std::map<sqlite3*, std::string> holders_;
};

}  // namespace

void fail(sqlite3* db, int rc, std::string_view what) {
  std::string msg(what);
  msg += ": ";
  msg += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw Error(rc, msg);
}

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st_, nullptr);
  if (rc != SQLITE_OK) fail(db, rc, "prepare");
}

Stmt::~Stmt() { sqlite3_finalize(st_); }

Stmt::Stmt(Stmt&& o) noexcept : db_(o.db_), st_(o.st_) { o.st_ = nullptr; }

Stmt& Stmt::bind(int i, std::string_view v) {
  int rc = sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) fail(db_, rc, "bind");
  return *this;
}

Stmt& Stmt::bind_view(int i, std::string_view v) {
  // An empty view may have no data, which SQLite would bind as NULL.
  int rc = sqlite3_bind_text(st_, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
  if (rc != SQLITE_OK) fail(db_, rc, "bind");
  return *this;
}

Stmt& Stmt::bind(int i, int64_t v) {
  int rc = sqlite3_bind_int64(st_, i, v);
  if (rc != SQLITE_OK) fail(db_, rc, "bind");
  return *this;
}

Stmt& Stmt::bind(int i, double v) {
  int rc = sqlite3_bind_double(st_, i, v);
  if (rc != SQLITE_OK) fail(db_, rc, "bind");
  return *this;
}

Stmt& Stmt::bind_null(int i) {
  int rc = sqlite3_bind_null(st_, i);
  if (rc != SQLITE_OK) fail(db_, rc, "bind");
  return *this;
}

bool Stmt::step() {
  if (!sqlite3_stmt_readonly(st_)) WriteTurns::instance().take(db_);
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  WriteTurns::instance().release_if_idle(db_);
  if (rc == SQLITE_DONE) return false;
  fail(db_, rc, "step");
}

void Stmt::run() {
  while (step()) {
  }
}

void Stmt::reset() {
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

int Stmt::columns() const { return sqlite3_column_count(st_); }
std::string Stmt::name(int col) const { return sqlite3_column_name(st_, col); }

int Stmt::index(std::string_view name) const {
  for (int i = 0, n = columns(); i < n; ++i)
    if (name == sqlite3_column_name(st_, i)) return i;
  throw Error(SQLITE_ERROR, "no such column: " + std::string(name));
}

bool Stmt::is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
int Stmt::type(int col) const { return sqlite3_column_type(st_, col); }

std::string Stmt::text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, col))) : std::string();
}

std::string_view Stmt::text_view(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st_, col))) : std::string_view();
}

int64_t Stmt::integer(int col) const { return sqlite3_column_int64(st_, col); }
double Stmt::real(int col) const { return sqlite3_column_double(st_, col); }

// A database holds the learner's records: a new file is made for its owner alone before SQLite
// opens it (SQLite would make it 0644, less the umask), and its journals take its mode. An
// empty file is an empty database to SQLite. In-memory and URI names are SQLite's to handle.
namespace {

void create_private_file(const std::string& path) {
  if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

Db::Db(const std::string& path, Mode mode, int busy_ms) {
  // Nobody here reads SQLite's memory statistics, and keeping them takes a global lock on
  // every allocation. They can only be turned off before the library's first use: once,
  // before the first connection.
  static const int no_memory_statistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)no_memory_statistics;
  // Each connection is used by one thread at a time (the catalogue guards its own), so
  // SQLite's per-call mutex would only cost.
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case Mode::read_write_create:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      create_private_file(path);
      break;
    case Mode::read_write: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::read_only: flags |= SQLITE_OPEN_READONLY; break;
  }
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = "cannot open database " + path + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw Error(rc, msg);
  }
  sqlite3_busy_timeout(db_, busy_ms);
  sqlite3_extended_result_codes(db_, 1);
}

Db::~Db() {
  if (db_) WriteTurns::instance().release(db_);
  sqlite3_close_v2(db_);
}

void Db::exec(std::string_view sql) {
  const std::string text(sql);
  const char* next = text.c_str();
  while (*next) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, next, -1, &st, &next);
    if (rc != SQLITE_OK) throw Error(rc, sqlite3_errmsg(db_));
    if (!st) continue;  // only white space or a comment was left
    if (!sqlite3_stmt_readonly(st)) WriteTurns::instance().take(db_);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    const std::string msg = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    WriteTurns::instance().release_if_idle(db_);
    if (rc != SQLITE_DONE) throw Error(rc, msg);
  }
}

Transaction::Transaction(Db& db, bool immediate) : db_(db) {
  // BEGIN IMMEDIATE writes nothing itself but takes the file's write lock: its turn first.
  if (immediate) WriteTurns::instance().take(db_.raw());
  try {
    db_.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  } catch (...) {
    WriteTurns::instance().release_if_idle(db_.raw());
    throw;
  }
}

Transaction::~Transaction() {
  if (!done_ && db_.in_transaction()) {
    try {
      db_.exec("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  db_.exec("COMMIT");
  done_ = true;
}

}  // namespace core::sql

// A thin RAII layer over SQLite: connections and prepared statements close on every path.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace core::sql {

struct Error : std::runtime_error {
  int code;
  Error(int c, const std::string& what) : std::runtime_error(what), code(c) {}
};

class Stmt {
 public:
  Stmt(sqlite3* db, std::string_view sql);
  ~Stmt();
  Stmt(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& operator=(Stmt&&) = delete;

  // Binding, 1-based positions.
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  // The same without a copy: the text must stay in place until the statement is reset, which
  // unbinds it. For bulk runs that bind large texts row after row.
  Stmt& bind_view(int i, std::string_view v);
  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
  Stmt& bind(int i, double v);
  Stmt& bind_null(int i);

  // Binds all arguments in order from position 1.
  template <typename... A>
  Stmt& bind_all(const A&... args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  // true while a row is available.
  bool step();
  // Runs to completion, expecting no rows.
  void run();
  void reset();

  int columns() const;
  std::string name(int col) const;
  int index(std::string_view name) const;  // throws when the column does not exist
  bool is_null(int col) const;
  int type(int col) const;
  std::string text(int col) const;
  // The same without a copy, valid until the next step or reset.
  std::string_view text_view(int col) const;
  int64_t integer(int col) const;
  double real(int col) const;
  std::string text(std::string_view col) const { return text(index(col)); }
  int64_t integer(std::string_view col) const { return integer(index(col)); }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

class Db {
 public:
  enum class Mode { read_write_create, read_write, read_only };
  explicit Db(const std::string& path, Mode mode = Mode::read_write_create, int busy_ms = 5000);
  ~Db();
  Db(Db&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  Db& operator=(Db&&) = delete;

  void exec(std::string_view sql);
  Stmt prepare(std::string_view sql) { return Stmt(db_, sql); }
  int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
  int changes() const { return sqlite3_changes(db_); }
  bool in_transaction() const { return !sqlite3_get_autocommit(db_); }
  sqlite3* raw() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Rolls back unless committed. immediate=true takes the write lock at once, for
// read-then-write sequences that must not interleave with another writer.
class Transaction {
 public:
  explicit Transaction(Db& db, bool immediate = false);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Db& db_;
  bool done_ = false;
};

[[noreturn]] void fail(sqlite3* db, int rc, std::string_view what);

}  // namespace core::sql

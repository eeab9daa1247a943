// The cards and their latest results, kept in memory between calls: the list and the tests
// read tens of thousands of cards and hundreds of thousands of records on every call, and
// the database rarely changes between two of them. A connection the catalogue keeps tells
// whether anything was written since (SQLite's data_version moves on every commit of any
// other connection, of this process or another); a grade given or taken back through the
// catalogue itself only moves that card's latest result and memory state.
//
// Memory states need every grade of a history replayed, and the list and most tests never
// show them: they are made when a reader asks for them, of the same records as the results it
// sees, or with the results in one read of the records when the reader says so up front.
#pragma once

#include "lexo_app/store/cards.h"
#include "lexo_app/store/collection.h"
#include "lexo_app/store/records.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexo {

// What a reader sees, consistent within one call.
struct CatalogueView {
  const std::vector<Card>& cards;  // registration order
  // Results always; memory states only where one of the calls below made them.
  const LatestResults& latest;
  // Per card: its nine searchable fields lowered, joined by NUL; made at the first search.
  const std::vector<std::string>& search() const;
  // Makes the memory state of every entry of `latest`.
  void make_memory() const;
  // Makes the memory states of these cards' entries of one test kind (of all, when many).
  void make_memory(const std::vector<const Card*>& cards, const std::string& kind) const;
  Catalogue& catalogue;
};

// The catalogue of one collection, made by the collection itself.
std::shared_ptr<Catalogue> make_catalogue(const Collection& collection);

// A card's searchable fields, lowered, joined by NUL (which no needle without NUL can span).
std::string search_text(const Card& c);
// Whether one of those fields, lowered, holds the needle: the answer for a needle with a NUL,
// which the joined text would let match across two fields.
bool any_field_holds(const Card& c, std::string_view needle);

// What a reader needs of a load: the results, or every memory state beside them (made in the
// same read of the records when the catalogue has to load; make_memory() then has nothing to do).
enum class CatalogueLoad { results, with_memory };

// Runs `read` on the collection's current catalogue, reloaded first when the database changed (another
// connection wrote, the file was replaced or removed). Failures of the database reach the
// caller as they would from a fresh connection. When another connection wrote between the
// load and a make_memory, `read` runs again on the new load: it changes nothing outside
// itself before its make_memory calls.
template <class Read>
auto read_catalogue(const Collection& collection, Read&& read, CatalogueLoad load = CatalogueLoad::results);

// Drops the memory states made so far; the next reader makes them again with the collection's
// parameters as they are then.
void catalogue_forget_memory(const Collection& collection);

// A grade with its running number and identity, through the catalogue's own connection.
AddedRecord catalogue_add_record(const Collection& collection, const std::string& reg_no, int64_t branch_no,
                                 const std::string& kind, const std::string& grade, const std::string& now,
                                 const std::string& mode = "");
// Takes a grade of the card key and kind back, as remove_record does; returns it, nullopt when none.
std::optional<std::string> catalogue_remove_record(const Collection& collection, const std::string& reg_no,
                                                   int64_t branch_no, const std::string& kind, const std::string& uid);

namespace detail {
// Thrown by make_memory when the records are no longer those the view was loaded from.
struct StaleCatalogue {};

// Holds the catalogue's shared lock while the view is in use.
class CatalogueReadLock {
 public:
  CatalogueReadLock(Catalogue& catalogue, CatalogueLoad load);
  ~CatalogueReadLock();
  CatalogueReadLock(const CatalogueReadLock&) = delete;
  CatalogueReadLock& operator=(const CatalogueReadLock&) = delete;
  const CatalogueView& view() const { return *view_; }

 private:
  Catalogue& catalogue_;
  std::optional<CatalogueView> view_;
};
}  // namespace detail

template <class Read>
auto read_catalogue(const Collection& collection, Read&& read, CatalogueLoad load) {
  for (;;) {
    try {
      detail::CatalogueReadLock lock(collection.catalogue(), load);
      return read(lock.view());
    } catch (const detail::StaleCatalogue&) {
    }
  }
}

}  // namespace lexo

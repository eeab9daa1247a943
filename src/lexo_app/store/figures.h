// The counts the record status, the start-up data and reports show.
#pragma once

#include "core/sqlite.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lexo {

using Counts = std::vector<std::pair<std::string, int64_t>>;

int64_t card_count(core::sql::Db& db);
int64_t record_count(core::sql::Db& db);

struct Figures {
  int64_t cards = 0, checked = 0, reg_nos = 0, with_example = 0;
  Counts cards_per_level;  // by numeric level, the empty level included
  int64_t records = 0;
  std::string first_record, last_record;  // empty without records
  Counts records_per_kind, records_per_grade;
  int64_t records_on_day = 0;  // on the day asked for
};
Figures figures(core::sql::Db& db, const std::string& day);

}  // namespace lexo

// One line of another machine's file, read once at the boundary into a typed change. The folder
// is written by whoever can reach it, so a line is taken only when every key is one this
// program writes, every value has its type, and every value passes the checks the editor, the
// import and the answer recorder make of the same column. A refused line costs only itself:
// the reason goes to the status and the log, and the rest of the file applies.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace lexo {

// A change that is not one this program writes, or one whose values it would not accept.
struct BadChange : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct FieldChange {
  std::string column;
  nlohmann::json value;  // a string, a whole number, a real number or null
  std::string clock;
};

// How often each machine checked a card and took a check back, as counters that only grow:
// two machines checking the same card apart both count.
using CheckCounts = std::map<std::string, std::pair<int64_t, int64_t>>;

struct CardChange {
  std::string uid;
  std::vector<FieldChange> fields;
  std::string del;  // the removal's clock, empty for none
  CheckCounts checks;
};

struct RecordChange {
  std::string uid, card;
  nlohmann::json fields;  // the record's columns this program knows
};

struct RecordRemoval {
  std::string uid;
};

using SyncChange = std::variant<CardChange, RecordChange, RecordRemoval>;

struct ChangeRules {
  std::vector<std::string> card_columns, record_columns;  // the study tables' own, id and uid aside
  int64_t latest_clock_ms = 0;                            // a clock later than this is refused
};

// Throws BadChange with the reason the learner is shown.
SyncChange parse_change(const nlohmann::json& line, const ChangeRules& rules);

// Whether the text is a clock as this program writes them and not later than `latest_ms`.
// The clock's digits come first and have a fixed width, so clocks compare as numbers when
// compared as text.
void check_clock(const std::string& clock, int64_t latest_ms);

// Limits a value of the study tables keeps wherever it comes from.
inline constexpr size_t CARD_TEXT_MAX = 32767;  // a spreadsheet cell's limit, which the import keeps
inline constexpr int64_t BRANCH_NO_MAX = 999999;
inline constexpr size_t UID_MAX = 256;

}  // namespace lexo

#include "lexo_app/study/review_view.h"

#include <cmath>
#include <stdexcept>

namespace lexo {

core::CivilTime civil_now(const Collection& collection) { return *core::parse_civil(collection.now_text()); }

namespace {

// The state of a result whose state nobody made; a reader that forgot to ask would otherwise
// show a graded card as never graded.
const std::optional<MemoryState>& memory_of(const Latest& latest) {
  if (!latest.memory_made) throw std::logic_error("memory state read before it was made");
  return latest.memory;
}

}  // namespace

std::string due_at_text(const Latest* latest) {
  if (!latest || !memory_of(*latest)) return {};
  return core::civil_date(latest->memory->due_day) + " 00:00:00";
}

std::optional<double> recall_now(const Latest* latest, const core::CivilTime& now) {
  if (!latest || !memory_of(*latest)) return std::nullopt;
  return recall_at(*latest->memory, now);
}

json recall_value(const Latest* latest, const core::CivilTime& now) {
  const auto r = recall_now(latest, now);
  if (!r) return nullptr;
  return std::round(*r * 100.0) / 100.0;
}

bool is_due(const Latest* latest, const core::CivilTime& now) {
  return latest && memory_of(*latest) && latest->memory->due_day <= now.day;
}

}  // namespace lexo

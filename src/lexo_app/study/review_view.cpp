#include "lexo_app/study/review_view.h"

#include <cmath>

namespace lexo {

core::CivilTime civil_now() { return *core::parse_civil(core::now_s()); }

std::string due_at_text(const Latest* latest) {
  if (!latest || !latest->memory) return {};
  return core::civil_date(latest->memory->due_day) + " 00:00:00";
}

std::optional<double> recall_now(const Latest* latest, const core::CivilTime& now) {
  if (!latest || !latest->memory) return std::nullopt;
  return recall_at(*latest->memory, now);
}

json recall_value(const Latest* latest, const core::CivilTime& now) {
  const auto r = recall_now(latest, now);
  if (!r) return nullptr;
  return std::round(*r * 100.0) / 100.0;
}

bool is_due(const Latest* latest, const core::CivilTime& now) {
  return latest && latest->memory && latest->memory->due_day <= now.day;
}

}  // namespace lexo

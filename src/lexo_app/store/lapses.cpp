// Counting lapses in either direction of a history.
#include "lexo_app/store/lapses.h"

namespace lexo {

namespace {

constexpr std::string_view FORGOT = "忘れてた";

bool is_success(std::string_view grade) { return grade == "覚えていた" || grade == "思い出した"; }

}  // namespace

void Lapses::newer(std::string_view grade) {
  if (grade == FORGOT && succeeded) ++count;
  if (is_success(grade)) succeeded = true;
}

void Lapses::older(std::string_view grade) {
  if (grade == FORGOT) {
    ++pending;
  } else if (is_success(grade)) {
    // Every 忘れてた after this success is a lapse, whatever lies between.
    count += pending;
    pending = 0;
    succeeded = true;
  }
}

}  // namespace lexo

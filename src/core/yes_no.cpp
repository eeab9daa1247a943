// Switch words of the settings files.
#include "core/yes_no.h"

#include "core/text.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace core {

namespace {

// The text is trimmed and lower-cased but the words are not, so they must be listed in lower case.
bool one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  const std::string w = to_lower(trim(text));
  return std::find(words.begin(), words.end(), w) != words.end();
}

}  // namespace

bool switch_on(std::string_view text) { return one_of(text, {"1", "true", "yes", "on", "はい"}); }

// A word in neither list gives nullopt, whereas switch_on answers false for whatever it does not
// list.
std::optional<bool> yes_no(std::string_view text) {
  if (one_of(text, {"はい", "する", "yes", "y", "true", "on", "1"})) return true;
  if (one_of(text, {"いいえ", "しない", "no", "n", "false", "off", "0"})) return false;
  return std::nullopt;
}

}  // namespace core

/*
 * Checks and stores the card form, deletes cards and continues the run of registration numbers. A
 * form passes through read_form, which gathers every refusal it finds, and then through the checks
 * that need the database; only after both is the card inserted or corrected. Those later checks
 * share one transaction with the write, and a refusal leaves it without a commit. RegNoSequence
 * learns a head, a width and the highest number from the numbers it is given, then counts on by
 * itself. It works on digit strings, so a long number cannot overflow it.
 */
#include "lexo_app/study/editing.h"

#include "core/clock.h"
#include "core/fill.h"
#include "core/json_value.h"
#include "core/text.h"
#include "lexo_app/settings/log.h"
#include "lexo_app/store/cards.h"
#include "lexo_app/store/db.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <optional>

namespace lexo {

namespace {

constexpr const char* MSG_NEED_REG_NO = "登録NO を入れてください";
constexpr const char* MSG_NEED_WORD = "英単語 を入れてください";
constexpr const char* MSG_BRANCH_DIGITS = "枝番 は数字で入れてください";
constexpr const char* MSG_LEVEL_RANGE = "レベル は %d〜%d の数字で入れてください（空のままでも構いません）";
constexpr const char* MSG_KEY_TAKEN = "登録NO %s ／ 枝番 %d は、もう使われています";
constexpr const char* MSG_REG_NO_LONG = "登録NO は %d 文字までで入れてください";
constexpr const char* VERB_CORRECTED = "直しました";
constexpr const char* VERB_ADDED = "足しました";
constexpr const char* MSG_NONE_SELECTED = "選ばれていません";
constexpr const char* MSG_DELETED = "%d 件消しました";
constexpr const char* LOG_DELETED = "単語を %d 件消しました";


// Decimal digits as an arbitrary-length number: leading zeros dropped, "" for zero.
std::string significant(const std::string& digits) {
  size_t i = digits.find_first_not_of('0');
  return i == std::string::npos ? "" : digits.substr(i);
}

// Holds only for numbers without leading zeros, as significant() leaves them: the longer one is
// then the larger, and equal lengths compare as text. "10" beats "9" by length, "21" beats "19" by
// text.
bool greater(const std::string& a, const std::string& b) { return a.size() != b.size() ? a.size() > b.size() : a > b; }

// Adds one from the right and carries over nines: "129" becomes "130", while "99" turns into "00"
// and then gets a 1 in front, "100".
std::string plus_one(std::string digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

struct Split {
  std::string head;
  std::string tail_ascii;  // the digit run rewritten in ASCII
  // Leading zeros count too, so E0042 gives 4; RegNoSequence takes this as a width to pad to.
  size_t tail_chars = 0;
};

// head = a run of non-digits (maybe empty), tail = a run of decimal digits of any script.
// A character that is a digit of another kind (①, ²) disqualifies the whole number.
std::optional<Split> split_reg_no(const std::string& reg_no) {
  Split s;
  bool in_tail = false;
  for (size_t i = 0; i < reg_no.size();) {
    size_t start = i;
    // next_char moves i past the character, which is why the loop has no step of its own; start
    // keeps the place where its bytes begin.
    char32_t c = core::next_char(reg_no, i);
    auto uc = static_cast<UChar32>(c);
    if (u_charType(uc) == U_DECIMAL_DIGIT_NUMBER) {
      in_tail = true;
      // The digit's value is the same in every script, so a full-width ４２ is stored as "42" and
      // can be compared with ASCII numbers.
      s.tail_ascii += static_cast<char>('0' + u_charDigitValue(uc));
      ++s.tail_chars;
    } else {
      // Digits must end the number: in "E12a" the part to count on would not be the tail, so the
      // number is left out.
      if (in_tail) return std::nullopt;
      if (u_getIntPropertyValue(uc, UCHAR_NUMERIC_TYPE) == U_NT_DIGIT) return std::nullopt;
      s.head.append(reg_no, start, i - start);
    }
  }
  if (!in_tail) return std::nullopt;
  return s;
}

// The form as it will be stored, with its texts trimmed. A branch left blank stays 1, and id 0
// means a new card, where another id names the card to correct.
struct Form {
  std::string reg_no, word;
  int64_t branch_no = 1;
  std::string level;
  int64_t id = 0;
  std::string pos, ja, en, ex_en, ex_ja, note;
};

// A missing key, or an m that is no object, reads as null. The reference points into m or at the
// static null, so m must outlive it.
const json& field(const json& m, const char* key) {
  static const json null_value;
  if (!m.is_object()) return null_value;
  auto it = m.find(key);
  return it == m.end() ? null_value : *it;
}

std::string trimmed(const json& m, const char* key) { return core::trim(core::json_text(field(m, key))); }

// Validates the form; fills `form` and returns the refusal messages in their fixed order.
std::vector<std::string> read_form(const json& m, Form& form) {
  std::vector<std::string> messages;
  form.reg_no = trimmed(m, "reg_no");
  form.word = trimmed(m, "word");
  if (form.reg_no.empty()) messages.push_back(MSG_NEED_REG_NO);
  if (form.word.empty()) messages.push_back(MSG_NEED_WORD);

  const json& branch = field(m, "branch_no");
  std::string branch_text = core::trim(core::json_text(branch));
  // The number 0 counts as a branch left blank and keeps the default 1; text goes through
  // parse_int instead.
  bool zero_number = branch.is_number() && branch.get<double>() == 0;
  if (!branch.is_null() && !branch_text.empty() && !zero_number) {
    auto n = core::parse_int(branch_text);
    if (n)
      form.branch_no = *n;
    else
      messages.push_back(MSG_BRANCH_DIGITS);
  }

  std::string level_text = trimmed(m, "level");
  form.level = norm_level(json(level_text));
  // norm_level's empty result marks a typed level as refused, while a level left blank passes as
  // no level.
  if (!level_text.empty() && form.level.empty()) {
    std::string msg = core::fill(MSG_LEVEL_RANGE, {std::to_string(LEVEL_MIN), std::to_string(LEVEL_MAX)});
    messages.push_back(msg);
  }

  form.id = core::json_whole(field(m, "id"), "id");
  form.pos = trimmed(m, "pos");
  form.ja = trimmed(m, "ja");
  form.en = trimmed(m, "en");
  form.ex_en = trimmed(m, "ex_en");
  form.ex_ja = trimmed(m, "ex_ja");
  form.note = trimmed(m, "note");
  return messages;
}

}  // namespace

// Highest number and width are maxima that may come from different numbers, while the prefix is
// that of the last number with a head. "A0009" and "B12" give 12, 4 and "B", so next() returns
// "B0013". A number that cannot be split changes nothing.
RegNoSequence::RegNoSequence(const std::vector<std::string>& reg_nos) {
  for (const auto& raw : reg_nos) {
    // A number longer than a card may take counts for nothing: it would make the new ones as long.
    const std::string_view reg_no = core::trim_view(raw);
    if (!reg_no_fits(reg_no)) continue;
    auto s = split_reg_no(std::string(reg_no));
    if (!s) continue;
    std::string value = significant(s->tail_ascii);
    if (greater(value, highest_)) highest_ = value;
    width_ = std::max(width_, s->tail_chars);
    if (!s->head.empty()) prefix_ = s->head;
  }
}

// The new highest number is kept, so each call goes one further. With no numbers given at all, ""
// counts as zero and the first result is "E0001".
std::string RegNoSequence::next() {
  highest_ = plus_one(highest_.empty() ? "0" : highest_);
  std::string number = highest_;
  // Padded no further than a card's longest registration number.
  const size_t width = std::min(width_, REG_NO_MAX - std::min(REG_NO_MAX, core::char_count(prefix_)));
  // Padding only adds zeros and never cuts: with width 4, 9999 is followed by 10000. The inner
  // minimum above keeps the unsigned subtraction from wrapping when the prefix alone is over the
  // limit.
  if (number.size() < width) number.insert(0, width - number.size(), '0');
  return prefix_ + number;
}

std::string propose_reg_no(const std::vector<std::string>& reg_nos) { return RegNoSequence(reg_nos).next(); }

json next_reg_no(const Collection& collection) {
  std::vector<std::string> reg_nos;
  {
    auto db = collection.connect();
    reg_nos = distinct_reg_nos(db);
  }
  return json{{"reg_no", propose_reg_no(reg_nos)}};
}

// What the user can correct comes back as messages; only an m of the wrong type throws. A null m
// passes as an empty form and is refused for its missing number and word.
json save_word(const Collection& collection, const json& m) {
  if (!m.is_object() && !m.is_null()) throw std::invalid_argument("m が項目の組ではありません: " + m.dump());
  Form f;
  auto messages = read_form(m, f);
  if (!messages.empty()) return json{{"ok", false}, {"messages", messages}};

  auto db = collection.connect();
  core::sql::Transaction tx(db, true);
  // A card stored with a longer number before keeps it through a correction.
  if (!reg_no_fits(f.reg_no)) {
    // A new card has no stored number to match, so one that is too long is refused outright.
    const auto stored = f.id != 0 ? load_card(db, f.id) : std::nullopt;
    if (!stored || stored->reg_no != f.reg_no) {
      std::string msg = core::fill(MSG_REG_NO_LONG, {std::to_string(REG_NO_MAX)});
      return json{{"ok", false}, {"messages", json::array({msg})}};
    }
  }
  auto existing = card_id(db, f.reg_no, f.branch_no);
  // A card being corrected may hold the key itself, which is no clash; for a new card any holder
  // is one.
  if (existing && (f.id == 0 || *existing != f.id)) {
    std::string msg = core::fill(MSG_KEY_TAKEN, {f.reg_no, std::to_string(f.branch_no)});
    return json{{"ok", false}, {"messages", json::array({msg})}};
  }
  std::string t = collection.now_text();
  int64_t id = f.id;
  const char* verb = VERB_CORRECTED;
  const CardTexts texts{f.level, f.word, f.pos, f.ja, f.en, f.ex_en, f.ex_ja, f.note};
  if (f.id != 0) {
    update_card(db, f.id, f.reg_no, f.branch_no, texts, t);
  } else {
    id = insert_card(db, f.reg_no, f.branch_no, texts, t);
    verb = VERB_ADDED;
  }
  // Committed before the log line, so the log tells only of cards that were stored.
  tx.commit();
  log_write(std::string("単語を") + verb + ": " + f.reg_no + "(" + std::to_string(f.branch_no) + ") " + f.word);
  return json{{"ok", true}, {"id", id}, {"message", f.word + " を" + verb}};
}

// The whole list is checked before the database is opened, so one bad element throws with nothing
// deleted. Null and an empty list both get the message that nothing is selected.
json delete_words(const Collection& collection, const json& ids) {
  if (!ids.is_null() && !ids.is_array()) throw std::invalid_argument("ids がリストではありません: " + ids.dump());
  std::vector<int64_t> wanted;
  if (ids.is_array())
    for (const auto& v : ids) {
      if (v.is_null()) throw std::invalid_argument("ids に数でない値があります: null");
      wanted.push_back(core::json_whole(v, "ids の要素"));
    }
  if (wanted.empty()) return json{{"ok", false}, {"message", MSG_NONE_SELECTED}};

  {
    auto db = collection.connect();
    core::sql::Transaction tx(db, true);
    delete_cards(db, wanted);
    tx.commit();
  }
  auto count = static_cast<int64_t>(wanted.size());
  log_write(core::fill(LOG_DELETED, {std::to_string(count)}));
  return json{{"ok", true}, {"count", count}, {"message", core::fill(MSG_DELETED, {std::to_string(count)})}};
}

}  // namespace lexo

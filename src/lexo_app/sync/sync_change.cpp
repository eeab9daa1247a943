/*
 * Turns one JSON line of a sync file into a typed change, checking its values before any of them
 * is joined to the state. parse_change picks a parser by the line's "t"; the parsers check keys,
 * IDs and clocks, then hand each known column to the checker for its kind of value. Nothing is
 * kept between calls: the known columns and the latest clock allowed come in with ChangeRules. A
 * refusal is thrown as BadChange, which the applier catches line by line, so the file's other
 * changes still count; any other exception rolls back the whole file.
 */
#include "lexo_app/sync/sync_change.h"

#include "core/clock.h"
#include "core/codec.h"
#include "core/fill.h"
#include "core/text.h"
#include "lexo_app/store/cards.h"
#include "lexo_app/store/db.h"
#include "lexo_app/study/answer_modes.h"
#include "lexo_app/sync/hlc.h"

#include <algorithm>

namespace lexo {

// Lines arrive as plain JSON objects.
using Json = nlohmann::json;

namespace {

// The finished text is also a key: the applier counts refusals by it and sync_refused keeps one
// row per file and reason, so two lines refused with the same text become one row with a count of
// 2. core::fill takes its arguments as strings, for %d too, in the order of the placeholders.
constexpr const char* MSG_SHAPE = "変更の形がちがいます";
constexpr const char* MSG_UNKNOWN_KEY = "知らない項目があります: %s";
constexpr const char* MSG_UNKNOWN_CHANGE = "知らない変更です: %s";
constexpr const char* MSG_NO_UID = "ID のない変更です";
constexpr const char* MSG_BAD_CLOCK = "時刻の形がちがいます";
constexpr const char* MSG_CLOCK_AHEAD = "この機械の時計より 1 日以上先の時刻の変更です（相手の時計がずれています）";
constexpr const char* MSG_VALUE_SHAPE = "「%s」の値の形がちがいます";
constexpr const char* MSG_TEXT_LONG = "「%s」が %d 文字を超えています";
constexpr const char* MSG_TEXT_CONTROL = "「%s」に制御文字があります";
constexpr const char* MSG_NEED_REG_NO = "登録NO がありません";
constexpr const char* MSG_REG_NO_LONG = "登録NO が %d 文字を超えています";
constexpr const char* MSG_BRANCH = "枝番 が正しくありません";
constexpr const char* MSG_NEED_WORD = "英単語 がありません";
constexpr const char* MSG_LEVEL = "レベル は %d〜%d の数字か空です";
constexpr const char* MSG_KIND = "テストの種類が正しくありません: %s";
constexpr const char* MSG_GRADE = "記憶レベルが正しくありません: %s";
constexpr const char* MSG_DATE = "日時が正しくありません: %s";
constexpr const char* MSG_MODE = "答え方が正しくありません: %s";
constexpr const char* MSG_NO_CARD = "どの単語の記録かわかりません";
constexpr const char* MSG_COUNT = "チェックの回数が正しくありません";

// Values quoted in a reason are cut short: a reason is shown and logged.
std::string quoted(const std::string& text) {
  // Counted in characters, not bytes, so that the cut does not split a UTF-8 sequence: 40
  // characters stay whole, 41 become the first 40 and the mark.
  return core::char_count(text) > 40 ? core::first_chars(text, 40) + "…" : text;
}

bool has_control(std::string_view s) {
  // The cast matters where char is signed: the bytes of Japanese text, 0x80 and up, would be
  // negative there, hence below 0x20, and be taken for control characters.
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; });
}

// A text of at most `max` characters, valid UTF-8, no control characters but tab (and line
// breaks where the column holds free text).
void check_text(const std::string& column, const std::string& s, size_t max, bool multiline) {
  if (!core::is_valid_utf8(s)) throw BadChange(core::fill(MSG_VALUE_SHAPE, {column}));
  // Valid UTF-8 never has more characters than bytes, so a text of at most `max` bytes needs no
  // counting. With a `max` of 10, four kana are 12 bytes but 4 characters, and pass.
  if (s.size() > max && core::char_count(s) > max)
    throw BadChange(core::fill(MSG_TEXT_LONG, {column, std::to_string(max)}));
  const bool control = multiline ? std::any_of(s.begin(), s.end(),
                                               [](char c) {
                                                 const auto u = static_cast<unsigned char>(c);
                                                 return u < 0x20 && c != '\t' && c != '\n' && c != '\r';
                                               })
                                 : has_control(s);
  if (control) throw BadChange(core::fill(MSG_TEXT_CONTROL, {column}));
}

std::string uid_of(const Json& line, const char* key) {
  const auto it = line.find(key);
  if (it == line.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) throw BadChange(MSG_NO_UID);
  const std::string& uid = it->get_ref<const std::string&>();
  check_text("ID", uid, UID_MAX, false);
  return uid;
}

void only_keys(const Json& object, std::initializer_list<const char*> known) {
  // An unknown key refuses the whole change, unlike an unknown column inside "f", which the
  // parsers pass over.
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; }))
      throw BadChange(core::fill(MSG_UNKNOWN_KEY, {quoted(key)}));
  }
}

bool known_column(const std::vector<std::string>& columns, const std::string& name) {
  return std::find(columns.begin(), columns.end(), name) != columns.end();
}

void check_reg_no(const Json& v) {
  if (!v.is_string()) throw BadChange(core::fill(MSG_VALUE_SHAPE, {"reg_no"}));
  const std::string& s = v.get_ref<const std::string&>();
  // Trimming serves only this test for a blank value; the number itself is passed on with whatever
  // spaces it came with.
  if (core::trim(s).empty()) throw BadChange(MSG_NEED_REG_NO);
  if (!core::is_valid_utf8(s) || has_control(s)) throw BadChange(core::fill(MSG_VALUE_SHAPE, {"reg_no"}));
  if (core::char_count(s) > REG_NO_MAX) throw BadChange(core::fill(MSG_REG_NO_LONG, {std::to_string(REG_NO_MAX)}));
}

void check_branch_no(const Json& v) {
  // The type test has to come first: get<int64_t>() on a string throws the JSON library's own
  // error instead of BadChange, and on 2.5 it would quietly give 2.
  if (!v.is_number_integer() || v.get<int64_t>() < -BRANCH_NO_MAX || v.get<int64_t>() > BRANCH_NO_MAX)
    throw BadChange(MSG_BRANCH);
}

// A date and time as the program writes them, or empty where the column may be.
void check_time(const std::string& column, const Json& v, bool may_be_empty) {
  if (v.is_null() && may_be_empty) return;
  if (!v.is_string()) throw BadChange(core::fill(MSG_VALUE_SHAPE, {column}));
  const std::string& s = v.get_ref<const std::string&>();
  if (s.empty() && may_be_empty) return;
  // The length is tested before parsing, so parse_civil is given at most 32 bytes.
  if (s.size() > 32 || !core::parse_civil(s)) throw BadChange(core::fill(MSG_DATE, {quoted(s)}));
}

void check_card_value(const std::string& column, const Json& v) {
  if (column == "reg_no") return check_reg_no(v);
  if (column == "branch_no") return check_branch_no(v);
  if (column == "level") {
    // An empty string is accepted, null is not. Other text must already be in the form norm_level
    // gives; a spelling it would change is refused, not corrected.
    if (!v.is_string() || (!v.get_ref<const std::string&>().empty() && norm_level(v) != v.get<std::string>()))
      throw BadChange(core::fill(MSG_LEVEL, {std::to_string(LEVEL_MIN), std::to_string(LEVEL_MAX)}));
    return;
  }
  if (column == "word") {
    // No return follows, unlike the other cases: a word that is not blank goes on to the general
    // text check at the end for encoding, control characters and length.
    if (!v.is_string() || core::trim(v.get_ref<const std::string&>()).empty()) throw BadChange(MSG_NEED_WORD);
  }
  if (column == "checked") {
    if (!v.is_number_integer() || (v.get<int64_t>() != 0 && v.get<int64_t>() != 1))
      throw BadChange(core::fill(MSG_VALUE_SHAPE, {column}));
    return;
  }
  if (column == "check_count") {
    if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 1000000000) throw BadChange(MSG_COUNT);
    return;
  }
  if (column == "last_check_at" || column == "created_at" || column == "updated_at") return check_time(column, v, true);
  // Any other column holds text: the card's own texts, or a column a later program added.
  if (v.is_null()) return;
  if (!v.is_string()) throw BadChange(core::fill(MSG_VALUE_SHAPE, {quoted(column)}));
  check_text(column, v.get_ref<const std::string&>(), CARD_TEXT_MAX, true);
}

void check_record_value(const std::string& column, const Json& v) {
  if (column == "reg_no") return check_reg_no(v);
  if (column == "branch_no") return check_branch_no(v);
  if (column == "kind") {
    // A value that is not a string is quoted by its JSON text, since get<std::string>() on it
    // would throw something other than BadChange.
    if (!v.is_string() || (v != KIND_WORD && v != KIND_EXAMPLE))
      throw BadChange(core::fill(MSG_KIND, {quoted(v.is_string() ? v.get<std::string>() : v.dump())}));
    return;
  }
  if (column == "result") {
    if (!v.is_string() || std::find(LEVELS.begin(), LEVELS.end(), v.get<std::string>()) == LEVELS.end())
      throw BadChange(core::fill(MSG_GRADE, {quoted(v.is_string() ? v.get<std::string>() : v.dump())}));
    return;
  }
  if (column == "done_at") return check_time(column, v, false);
  if (column == "seq") {
    if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 1000000000)
      throw BadChange(core::fill(MSG_VALUE_SHAPE, {column}));
    return;
  }
  if (column == "mode") {
    // Accepted only if answer_mode gives the same text back, so a mode it would replace by another
    // is refused.
    if (!v.is_string() || answer_mode(v.get<std::string>()) != v.get<std::string>())
      throw BadChange(core::fill(MSG_MODE, {quoted(v.is_string() ? v.get<std::string>() : v.dump())}));
    return;
  }
  if (v.is_null()) return;
  if (!v.is_string()) throw BadChange(core::fill(MSG_VALUE_SHAPE, {quoted(column)}));
  // Line breaks are refused here, while a card's free texts may hold them.
  check_text(column, v.get_ref<const std::string&>(), CARD_TEXT_MAX, false);
}

// Under each machine's key of 32 lowercase hex digits stands a pair: [5, 2] is read as 5 added and
// 2 taken. One bad entry refuses the whole change; an empty object gives no counts.
CheckCounts parse_checks(const Json& v) {
  if (!v.is_object() || v.size() > 4096) throw BadChange(MSG_COUNT);
  CheckCounts out;
  for (const auto& [machine, pair] : v.items()) {
    if (machine.size() != 32 || !std::all_of(machine.begin(), machine.end(),
                                             [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
      throw BadChange(MSG_COUNT);
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() || !pair[1].is_number_integer())
      throw BadChange(MSG_COUNT);
    const int64_t added = pair[0].get<int64_t>(), taken = pair[1].get<int64_t>();
    if (added < 0 || taken < 0 || added > 1000000000 || taken > 1000000000) throw BadChange(MSG_COUNT);
    out[machine] = {added, taken};
  }
  return out;
}

// Each column in "f" carries its value and its own clock: "word": ["apple", clock] becomes one
// FieldChange. "f", "del" and "cc" may each be absent.
CardChange parse_card(const Json& line, const ChangeRules& rules) {
  only_keys(line, {"t", "id", "f", "del", "cc"});
  CardChange c;
  c.uid = uid_of(line, "id");
  if (const auto f = line.find("f"); f != line.end()) {
    if (!f->is_object()) throw BadChange(MSG_SHAPE);
    for (const auto& [column, vc] : f->items()) {
      if (!vc.is_array() || vc.size() != 2 || !vc[0].is_primitive() || vc[0].is_boolean() || !vc[1].is_string())
        throw BadChange(core::fill(MSG_VALUE_SHAPE, {quoted(column)}));
      // Checked before the column is looked up, so a bad clock refuses the change even in a column
      // that would be skipped.
      check_clock(vc[1].get_ref<const std::string&>(), rules.latest_clock_ms);
      // A column this collection does not have (a later program's) is not kept: nothing here
      // could show it, and keeping what nobody checks is how a folder fills a database.
      if (!known_column(rules.card_columns, column)) continue;
      check_card_value(column, vc[0]);
      c.fields.push_back(FieldChange{column, vc[0], vc[1].get<std::string>()});
    }
  }
  if (const auto d = line.find("del"); d != line.end()) {
    if (!d->is_string()) throw BadChange(MSG_BAD_CLOCK);
    check_clock(d->get_ref<const std::string&>(), rules.latest_clock_ms);
    c.del = d->get<std::string>();
  }
  if (const auto cc = line.find("cc"); cc != line.end()) c.checks = parse_checks(*cc);
  return c;
}

// Unlike a card's, a record's values stand bare, without clocks, and the record names its card by
// ID.
RecordChange parse_record(const Json& line, const ChangeRules& rules) {
  only_keys(line, {"t", "id", "f", "card"});
  RecordChange r;
  r.uid = uid_of(line, "id");
  const auto card = line.find("card");
  // Tested ahead of uid_of, which would refuse the same values as a change without an ID; uid_of
  // then adds the length and character checks.
  if (card == line.end() || !card->is_string() || card->get_ref<const std::string&>().empty())
    throw BadChange(MSG_NO_CARD);
  r.card = uid_of(line, "card");
  const auto f = line.find("f");
  if (f == line.end() || !f->is_object()) throw BadChange(MSG_SHAPE);
  r.fields = Json::object();
  // Only presence is tested here; the checkers called below refuse null for these five.
  for (const char* required : {"reg_no", "branch_no", "kind", "done_at", "result"})
    if (!f->contains(required)) throw BadChange(core::fill(MSG_VALUE_SHAPE, {required}));
  for (const auto& [column, v] : f->items()) {
    if (!v.is_primitive() || v.is_boolean()) throw BadChange(core::fill(MSG_VALUE_SHAPE, {quoted(column)}));
    if (!known_column(rules.record_columns, column)) continue;
    check_record_value(column, v);
    r.fields[column] = v;
  }
  return r;
}

}  // namespace

void check_clock(const std::string& clock, int64_t latest_ms) {
  // The form comes first, so millis is given only clocks that passed valid. A clock exactly at the
  // limit is accepted, one a millisecond later is not.
  if (!Hlc::valid(clock)) throw BadChange(MSG_BAD_CLOCK);
  if (Hlc::millis(clock) > latest_ms) throw BadChange(MSG_CLOCK_AHEAD);
}

SyncChange parse_change(const Json& line, const ChangeRules& rules) {
  if (!line.is_object()) throw BadChange(MSG_SHAPE);
  const auto t = line.find("t");
  if (t == line.end() || !t->is_string()) throw BadChange(MSG_SHAPE);
  const std::string& type = t->get_ref<const std::string&>();
  if (type == "card") return parse_card(line, rules);
  if (type == "rec") return parse_record(line, rules);
  if (type == "rec_del") {
    only_keys(line, {"t", "id"});
    return RecordRemoval{uid_of(line, "id")};
  }
  // The applier still marks the file as applied, so a line refused here is not read from it again.
  throw BadChange(core::fill(MSG_UNKNOWN_CHANGE, {quoted(type)}));
}

}  // namespace lexo

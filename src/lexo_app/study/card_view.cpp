/*
 * Builds the card object in two ways, as a JSON value and straight into a writer, and decides
 * which cards a level filter keeps. The two builders must stay in step: a field added or moved in
 * one needs the same change in the other, or their outputs differ. Both end with last_check, the
 * first 16 characters of last_check_at.
 */
#include "lexo_app/study/card_view.h"

#include "core/json_value.h"
#include "core/text.h"
#include "lexo_app/store/db.h"

namespace lexo {

namespace {

constexpr const char* NO_LEVEL = "未設定";

}  // namespace

void append_new_key(json& object, const char* key, json value) {
  // The ordered object is built on a vector of pairs, so the cast reaches that plain container and
  // emplace_back skips the search for an equal key. A key already present would then stand in the
  // object twice.
  auto& keys = static_cast<json::object_t::Container&>(object.get_ref<json::object_t&>());
  keys.emplace_back(key, std::move(value));
}

json card_object(Card&& c) {
  json o = json::object();
  // Seventeen keys follow; the spare room lets a caller add three more before the vector has to
  // grow.
  static_cast<json::object_t::Container&>(o.get_ref<json::object_t&>()).reserve(20);
  // Taken before last_check_at is moved from below, after which its text can't be relied on.
  std::string last_check = core::first_chars(c.last_check_at, 16);
  append_new_key(o, "id", c.id);
  append_new_key(o, "reg_no", std::move(c.reg_no));
  append_new_key(o, "branch_no", c.branch_no);
  append_new_key(o, "level", std::move(c.level));
  append_new_key(o, "word", std::move(c.word));
  append_new_key(o, "pos", std::move(c.pos));
  append_new_key(o, "ja", std::move(c.ja));
  append_new_key(o, "en", std::move(c.en));
  append_new_key(o, "ex_en", std::move(c.ex_en));
  append_new_key(o, "ex_ja", std::move(c.ex_ja));
  append_new_key(o, "note", std::move(c.note));
  append_new_key(o, "checked", c.checked);
  append_new_key(o, "check_count", c.check_count);
  append_new_key(o, "last_check_at", std::move(c.last_check_at));
  append_new_key(o, "created_at", c.created_at ? json(std::move(*c.created_at)) : json(nullptr));
  append_new_key(o, "updated_at", c.updated_at ? json(std::move(*c.updated_at)) : json(nullptr));
  append_new_key(o, "last_check", std::move(last_check));
  return o;
}

// The copy is a temporary, so this call picks the overload that moves the texts out.
json card_object(const Card& c) { return card_object(Card(c)); }

void write_card_fields(core::JsonWriter& out, const Card& c) {
  out.key("id");
  out.integer(c.id);
  out.key("reg_no");
  out.string(c.reg_no);
  out.key("branch_no");
  out.integer(c.branch_no);
  for (const auto& [name, text] : {std::pair{"level", &c.level},
                                   {"word", &c.word},
                                   {"pos", &c.pos},
                                   {"ja", &c.ja},
                                   {"en", &c.en},
                                   {"ex_en", &c.ex_en},
                                   {"ex_ja", &c.ex_ja},
                                   {"note", &c.note}}) {
    out.key(name);
    out.string(*text);
  }
  out.key("checked");
  out.boolean(c.checked);
  out.key("check_count");
  out.integer(c.check_count);
  out.key("last_check_at");
  out.string(c.last_check_at);
  for (const auto& [name, stamp] : {std::pair{"created_at", &c.created_at}, {"updated_at", &c.updated_at}}) {
    out.key(name);
    if (*stamp)
      out.string(**stamp);
    else
      out.null();
  }
  out.key("last_check");
  out.string(core::first_chars(c.last_check_at, 16));
}

LevelFilter::LevelFilter(const json& level) {
  std::string text = core::trim(core::json_text(level));
  if (text == NO_LEVEL) {
    mode_ = Mode::unset;
  } else if (!text.empty()) {
    level_ = norm_level(json(text));
    if (!level_.empty()) mode_ = Mode::one;
  }
}

bool LevelFilter::keeps(const Card& c) const {
  switch (mode_) {
    case Mode::unset: return c.level.empty();
    case Mode::one: return c.level == level_;
    case Mode::all: break;
  }
  return true;
}

}  // namespace lexo

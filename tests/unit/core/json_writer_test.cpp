/*
 * Compares the text core::JsonWriter builds call by call with what the nlohmann library dumps for
 * the same value. The ordered JSON type keeps keys in insertion order, so the writer's calls and
 * the expected value must name the keys in the same order.
 */
#include "core/json_writer.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using json = nlohmann::ordered_json;

namespace {

// An indent of -1 gives one line without spaces. The replace handler puts U+FFFD for invalid UTF-8
// where the default would throw, so the broken inputs have an expected text too.
std::string library_text(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

// The writer's text must be the library's, byte for byte, for every kind of text a card holds.
TEST(JsonWriter, StringsMatchTheLibrarysCompactDump) {
  // The last four cases are invalid UTF-8. The NUL case gives its length, 6, because a plain
  // literal would end at the NUL.
  const std::string cases[] = {
      "",
      "plain",
      "quote \" and \\ backslash",
      "tab\tnew\nline\rcr\bbs\fff",
      "\x01\x1f\x7f",
      "日本語、かな〜～",
      "emoji 😀 and é",
      std::string("nul\0in", 6),
      "\xff\xfe bad",
      "\xe3\x81",
      "\xed\xa0\x80 surrogate",
      "\xc0\xaf overlong",
  };
  for (const auto& s : cases) {
    core::JsonWriter w;
    w.string(s);
    // On failure the input is shown with non-ASCII escaped, so that invisible characters can be
    // read.
    EXPECT_EQ(w.text(), library_text(json(s))) << json(s).dump(-1, ' ', true, json::error_handler_t::replace);
  }
}

TEST(JsonWriter, NestedValuesMatchTheLibrarysCompactDump) {
  core::JsonWriter w;
  w.begin_object();
  w.key("rows");
  w.begin_array();
  for (int i = 0; i < 2; ++i) {
    w.begin_object();
    w.key("id");
    w.integer(-i);
    w.key("ok");
    w.boolean(i == 0);
    w.key("none");
    w.null();
    w.key("empty");
    w.begin_array();
    w.end_array();
    w.key("raw");
    // Raw text must already be compact JSON here, since the library's dump of the same object has
    // no spaces.
    w.raw("{\"a\":1}");
    w.end_object();
  }
  w.end_array();
  w.key("cut");
  w.boolean(false);
  w.end_object();
  json expected = {{"rows", json::array()}, {"cut", false}};
  for (int i = 0; i < 2; ++i)
    expected["rows"].push_back(
        {{"id", -i}, {"ok", i == 0}, {"none", nullptr}, {"empty", json::array()}, {"raw", {{"a", 1}}}});
  EXPECT_EQ(w.text(), library_text(expected));
}

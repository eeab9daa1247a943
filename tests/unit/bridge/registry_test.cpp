/*
 * Checks how a Registry turns a method name and JSON arguments into a handler call. table() builds
 * a fresh registry for each test, and its echoing handlers show what arrived once defaults were
 * filled in. The tests then cover refused calls, names kept from the page, and replacing a method.
 */
#include "bridge/registry.h"

#include <gtest/gtest.h>

namespace {

using bridge::json;

bridge::Registry table() {
  bridge::Registry r;
  // Echoes the arguments it received after defaults were applied.
  r.add("list_words", {{"q", json("")}, {"only", json("")}, {"limit", json(0)}},
        [](const bridge::Args& a) { return json(a); });
  // nullopt in place of a default makes a parameter required.
  r.add("toggle_check", {{"wid", std::nullopt}, {"on", std::nullopt}}, [](const bridge::Args& a) { return json(a); });
  r.add("_last_results", {}, [](const bridge::Args&) { return json("private"); });
  return r;
}

TEST(Registry, MissingTrailingArgumentsTakeTheirDefaults) {
  auto r = table();
  EXPECT_EQ(r.call("list_words", json::array()), json::parse(R"(["","",0])"));
  EXPECT_EQ(r.call("list_words", nullptr), json::parse(R"(["","",0])"));
  // Arguments fill from the left: cat and 1 take the first two places and limit gets its 0. The 1
  // stays a number although the default there is a string.
  EXPECT_EQ(r.call("list_words", json::parse(R"(["cat",1])")), json::parse(R"(["cat",1,0])"));
  EXPECT_EQ(r.call("list_words", json::parse(R"(["a","b",5])")), json::parse(R"(["a","b",5])"));
}

TEST(Registry, MissingRequiredOrSurplusArgumentsFailTheCall) {
  auto r = table();
  try {
    r.call("toggle_check", json::parse("[3]"));
    FAIL() << "a call without 'on' went through";
  } catch (const bridge::CallError& e) {
    EXPECT_NE(std::string(e.what()).find("'on'"), std::string::npos) << e.what();
  }
  EXPECT_THROW(r.call("list_words", json::parse("[1,2,3,4]")), bridge::CallError);
  EXPECT_THROW(r.call("toggle_check", json::parse(R"({"wid":1})")), bridge::CallError);
}

TEST(Registry, PrivateNamesAreNeitherPublishedNorCallableFromThePage) {
  auto r = table();
  // The names come in the order they were added, without the underscore one.
  EXPECT_EQ(r.published(), (std::vector<std::string>{"list_words", "toggle_check"}));
  EXPECT_THROW(r.call("_last_results", nullptr), bridge::CallError);
  EXPECT_THROW(r.call("no_such", nullptr), bridge::CallError);
  EXPECT_EQ(r.call_private("_last_results", nullptr), "private");
}

TEST(Registry, ReplacingAMethodKeepsItsPlaceInTheTable) {
  auto r = table();
  // Adding a known name again must not move it to the end: list_words still comes before
  // toggle_check.
  r.add("list_words", {}, [](const bridge::Args&) { return json("new"); });
  EXPECT_EQ(r.published().front(), "list_words");
  EXPECT_EQ(r.call("list_words", nullptr), "new");
}

}  // namespace

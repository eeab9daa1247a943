#include "core/json_value.h"

#include <gtest/gtest.h>

using core::json;

// The two truth rules differ only for empty arrays and objects.
TEST(JsonValue, TruthRules) {
  const struct {
    json value;
    bool script, nonempty;
  } cases[] = {
      {json(), false, false},           {json(false), false, false},     {json(true), true, true},
      {json(0), false, false},          {json(0.0), false, false},       {json(-2), true, true},
      {json(""), false, false},         {json("0"), true, true},         {json("false"), true, true},
      {json::array(), true, false},     {json::array({0}), true, true},  {json::object(), true, false},
      {json{{"a", 1}}, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::script_truth(c.value), c.script) << c.value.dump();
    EXPECT_EQ(core::nonempty_truth(c.value), c.nonempty) << c.value.dump();
  }
}

TEST(JsonValue, TextAndWholeNumbers) {
  EXPECT_EQ(core::json_text(json()), "");
  EXPECT_EQ(core::json_text(json(true)), "true");
  EXPECT_EQ(core::json_text(json(12)), "12");
  EXPECT_EQ(core::json_text(json("x")), "x");

  EXPECT_EQ(core::json_whole(json(), "n", 7), 7);
  EXPECT_EQ(core::json_whole(json(" "), "n", 7), 7);
  EXPECT_EQ(core::json_whole(json(3.0), "n"), 3);
  EXPECT_EQ(core::json_whole(json("42"), "n"), 42);
  EXPECT_THROW(core::json_whole(json(2.5), "n"), std::invalid_argument);
  EXPECT_THROW(core::json_whole(json("4x"), "n"), std::invalid_argument);
  EXPECT_THROW(core::json_whole(json::array(), "n"), std::invalid_argument);
}

/*
 * Checks how JSON values turn into booleans, text and whole numbers. A table runs each value
 * through the three truth functions side by side, and the second test covers the text form and the
 * whole-number reader with its fallback and its refusals.
 */
#include "core/json_value.h"

#include <gtest/gtest.h>

using core::json;

// The truth rules differ only for arrays and objects.
TEST(JsonValue, TruthRules) {
  const struct {
    json value;
    // The columns are script_truth, nonempty_truth and switch_truth, in the order the loop checks
    // them. An empty array gives true, false, false. An array holding 0 gives true, true, false,
    // so its length counts and not the value inside.
    bool script, nonempty, switch_on;
  } cases[] = {
      {json(), false, false, false},       {json(false), false, false, false},    {json(true), true, true, true},
      {json(0), false, false, false},      {json(0.0), false, false, false},      {json(-2), true, true, true},
      {json(""), false, false, false},     {json("0"), true, true, true},         {json("false"), true, true, true},
      {json::array(), true, false, false}, {json::array({0}), true, true, false}, {json::object(), true, false, false},
      {json{{"a", 1}}, true, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::script_truth(c.value), c.script) << c.value.dump();
    EXPECT_EQ(core::nonempty_truth(c.value), c.nonempty) << c.value.dump();
    EXPECT_EQ(core::switch_truth(c.value), c.switch_on) << c.value.dump();
  }
}

TEST(JsonValue, TextAndWholeNumbers) {
  EXPECT_EQ(core::json_text(json()), "");
  EXPECT_EQ(core::json_text(json(true)), "true");
  EXPECT_EQ(core::json_text(json(12)), "12");
  EXPECT_EQ(core::json_text(json("x")), "x");

  // Null and blank text count as "no value" and give the third argument, here 7.
  EXPECT_EQ(core::json_whole(json(), "n", 7), 7);
  EXPECT_EQ(core::json_whole(json(" "), "n", 7), 7);
  EXPECT_EQ(core::json_whole(json(3.0), "n"), 3);
  EXPECT_EQ(core::json_whole(json("42"), "n"), 42);
  // A fraction, text with a trailing letter and an array are refused with an exception, not
  // rounded or cut to 4.
  EXPECT_THROW(core::json_whole(json(2.5), "n"), std::invalid_argument);
  EXPECT_THROW(core::json_whole(json("4x"), "n"), std::invalid_argument);
  EXPECT_THROW(core::json_whole(json::array(), "n"), std::invalid_argument);
}

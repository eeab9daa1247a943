// A method's result: a JSON value, or the same value already written as compact JSON text.
// Large results (lists of tens of thousands of cards) are written straight into text; building
// one object per card first costs more than the rest of the call.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace bridge {

using json = nlohmann::ordered_json;

class Reply {
 public:
  Reply(json value) : value_(std::move(value)) {}  // NOLINT: every plain result converts
  // `text` must be the compact JSON text of one value.
  static Reply from_text(std::string text);

  // The value; parsed when the result came as text.
  json value() const;
  // The compact text, invalid UTF-8 replaced; written when the result came as a value.
  std::string text() const&;
  std::string text() &&;

 private:
  Reply() = default;
  json value_;
  std::optional<std::string> text_;
};

}  // namespace bridge

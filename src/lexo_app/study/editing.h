// Adding, correcting and deleting cards, and proposing the next registration number.
#pragma once

#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace lexo {

using json = nlohmann::ordered_json;

json next_reg_no(const Collection& collection);
json save_word(const Collection& collection, const json& m);
json delete_words(const Collection& collection, const json& ids);

// The numbering of the registration numbers given in ascending text order, continued: each
// next() is what next_reg_no would propose once the previous proposal had been taken.
class RegNoSequence {
 public:
  explicit RegNoSequence(const std::vector<std::string>& reg_nos);
  std::string next();

 private:
  std::string highest_;  // significant digits, "" for zero
  size_t width_ = 4;
  std::string prefix_ = "E";
};

// The proposal for the registration numbers given in ascending text order.
std::string propose_reg_no(const std::vector<std::string>& reg_nos);

}  // namespace lexo

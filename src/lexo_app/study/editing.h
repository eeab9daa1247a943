// Adding, correcting and deleting cards, and proposing the next registration number.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace lexo {

using json = nlohmann::ordered_json;

json next_reg_no();
json save_word(const json& m);
json delete_words(const json& ids);

// The proposal for the registration numbers given in ascending text order.
std::string propose_reg_no(const std::vector<std::string>& reg_nos);

}  // namespace lexo

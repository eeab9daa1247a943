// The latest results' table against a plain map: adds, replacements and removals in random
// order over enough keys that probe runs form, wrap and are shifted back on removal.
#include "lexo_app/store/records.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

namespace lexo::testing {
namespace {

TEST(LatestResults, FindsExactlyWhatAPlainMapHoldsThroughAddsAndRemovals) {
  std::mt19937 rnd(7);
  using Key = std::tuple<std::string, int64_t, std::string>;
  std::map<Key, std::string> expected;
  LatestResults table;
  // Keys that differ only in the branch or the kind, or by a prefix, must stay apart.
  const auto key_of = [](int n) {
    return Key{"E" + std::to_string(n / 4), n % 2, n % 4 < 2 ? "単語" : "例文"};
  };
  for (int step = 0; step < 40000; ++step) {
    const int n = std::uniform_int_distribution<int>(0, 3000)(rnd);
    const auto& [reg_no, branch_no, kind] = key_of(n);
    switch (std::uniform_int_distribution<int>(0, 3)(rnd)) {
      case 0:
      case 1: {
        const std::string result = "r" + std::to_string(step);
        table.set(reg_no, branch_no, kind, Latest{result, "", std::nullopt, false});
        expected[key_of(n)] = result;
        break;
      }
      case 2:
        table.erase(reg_no, branch_no, kind);
        expected.erase(key_of(n));
        break;
      default:
        if (Latest* added = table.add(reg_no, branch_no, kind)) {
          ASSERT_FALSE(expected.count(key_of(n))) << reg_no;
          added->result = "a" + std::to_string(step);
          expected[key_of(n)] = added->result;
        } else {
          ASSERT_TRUE(expected.count(key_of(n))) << reg_no;
        }
    }
    if (step % 1000 == 999) {
      ASSERT_EQ(table.size(), expected.size());
      for (int m = 0; m <= 3000; ++m) {
        const auto& [r, b, k] = key_of(m);
        const Latest* found = table.find(r, b, k);
        const auto it = expected.find(key_of(m));
        ASSERT_EQ(found != nullptr, it != expected.end()) << r << " " << b << " " << k;
        if (found) {
          ASSERT_EQ(found->result, it->second);
        }
      }
    }
  }
}

}  // namespace
}  // namespace lexo::testing

// The catalogue made on a thread of its own while grades are given through the program and
// written by another connection: the first reader afterwards sees every memory state made,
// each exactly as a fresh replay of that card's records gives it.
#include "../study_fixture.h"

#include "lexo_app/store/catalogue.h"
#include "lexo_app/store/catalogue_warmup.h"
#include "lexo_app/store/records.h"

#include <string>
#include <vector>

namespace lexo::testing {
namespace {

using CatalogueWarmupTest = StudyTest;

TEST_F(CatalogueWarmupTest, WritesDuringTheLoadEndInStatesAsAFreshReplay) {
  const std::vector<std::string> grades = {"覚えていた", "思い出した", "忘れてた", "初めて出会った"};
  for (int c = 0; c < 60; ++c) {
    card("E" + std::to_string(c));
    for (int r = 0; r < 4; ++r)
      record("E" + std::to_string(c), 1, r % 2 ? "単語" : "例文", grades[(c + r) % 4],
             "2026-11-" + std::to_string(10 + r) + " 09:00:00");
  }
  {
    const std::jthread warmup = warm_catalogue(col);
    for (int c = 0; c < 60; c += 4) {
      catalogue_add_record(col, "E" + std::to_string(c), 1, "単語", grades[c % 4], "2026-12-01 10:00:00");
      if (c % 3 == 0) record("E" + std::to_string(c), 1, "例文", "忘れてた", "2026-12-02 10:00:00");
    }
  }
  read_catalogue(col, [&](const CatalogueView& view) {
    view.make_memory();
    auto db = col.connect();
    for (const Card& c : view.cards)
      for (const std::string kind : {"単語", "例文"}) {
        SCOPED_TRACE(c.reg_no + " " + kind);
        const auto fresh = newest_record(db, c.reg_no, c.branch_no, kind, col.settings().retention,
                                         col.memory_params());
        const Latest* kept = view.latest.find(c.reg_no, c.branch_no, kind);
        ASSERT_TRUE(fresh && kept && kept->memory_made && kept->memory && fresh->memory);
        EXPECT_EQ(kept->result, fresh->result);
        EXPECT_EQ(kept->memory->due_day, fresh->memory->due_day);
        EXPECT_DOUBLE_EQ(kept->memory->stability, fresh->memory->stability);
      }
  });
}

}  // namespace
}  // namespace lexo::testing

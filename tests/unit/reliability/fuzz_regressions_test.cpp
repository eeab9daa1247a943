// Inputs the fuzz targets of fuzz/ found faults with (tests/fixtures/fuzz/), each checked
// for the property its target asserts, so that the normal test run keeps them fixed.
#include "core/paths.h"
#include "faq/markdown.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string FIXTURES = std::string(MIRULEN_FIXTURES) + "/fuzz/";

std::vector<faq::MdEntry> parsed(std::string_view bytes) { return faq::parse_md(faq::decode_bytes(bytes)); }

// An empty category line followed by white-space-only lines (U+001D, U+3000): the answer
// keeps them, and read back from the written file it used to lose them.
TEST(FuzzRegressions, FaqAnswerStartingWithBlankLinesSurvivesTheRoundTrip) {
  for (const std::string& bytes :
       {core::read_file(FIXTURES + "faq_markdown_blank_lead.md"), std::string("## Q\n分類:\n\u3000\ntext\n")}) {
    const auto entries = parsed(bytes);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(faq::parse_md(faq::to_md(entries)), entries);
  }
  EXPECT_EQ(parsed("## Q\n分類:\n\u3000\ntext\n").front().answer, "\u3000\ntext");
}

}  // namespace

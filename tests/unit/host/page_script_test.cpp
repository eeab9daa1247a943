/*
 * Checks, without opening a window, which addresses a page may move to, what the two scripts of
 * the bridge contain, and that tokens have a fixed length and differ between calls.
 */
#include "host/page_script.h"

#include <gtest/gtest.h>

namespace {

TEST(Navigation, OnlyThePageItselfAndEmptyFramesAreAllowed) {
  // The fragment is ignored in the comparison but the query is not: #help on the page's own
  // address passes, ?x=1 is refused, and so is another file in the same folder.
  const std::string page = "file:///opt/Mirulen/_internal/lexo.html";
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"file:///opt/Mirulen/_internal/lexo.html", true},
      {"file:///opt/Mirulen/_internal/lexo.html#help", true},
      {"about:blank", true},
      {"file:///opt/Mirulen/_internal/lexo.html?x=1", false},
      {"file:///opt/Mirulen/_internal/faq_ui.html", false},
      {"file:///etc/passwd", false},
      {"https://example.com/", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host::navigation_allowed(page, c.url), c.allowed) << c.url;
}

TEST(BridgeScript, CarriesTheNamesAndTheTokenAsScriptLiteralsEachInItsOwnHalf) {
  const std::string page = host::bridge_script({"ping", "list_words", "it's\"odd"});
  // In the raw string the backslash is literal, so the double quote must arrive escaped while the
  // apostrophe stays bare.
  EXPECT_NE(page.find(R"(["ping","list_words","it's\"odd"])"), std::string::npos) << page;
  EXPECT_NE(page.find("bridgeready"), std::string::npos);
  EXPECT_EQ(page.find("messageHandlers"), std::string::npos);
  const std::string channel = host::bridge_channel_script("ab12\"");
  EXPECT_NE(channel.find(R"("ab12\"")"), std::string::npos) << channel;
}

TEST(Token, IsLongAndDiffersEachTime) {
  const std::string a = host::random_token(), b = host::random_token();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

}  // namespace

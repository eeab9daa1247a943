/*
 * Checks what send_teams puts on the wire and what it reports back, using real local HTTP and
 * HTTPS servers run as child processes. The requests they receive end up as JSON files in out_,
 * which posts() reads back, so a test can compare the ChannelResult with what really arrived. All
 * servers of one test share that folder, so a post count covers them together. ShapeChoice needs
 * no server and asks _teams_shape directly.
 */
#include "feedback/feedback.h"

#include "core/base64.h"
#include "core/paths.h"
#include "support.h"

#include <gtest/gtest.h>

namespace feedback {
namespace {

namespace fs = std::filesystem;
using testing::Peer;

// Naming itself as the template argument gives this suite its own static certs_, made once and
// shared by its tests.
class FeedbackTeams : public testing::CertificateSuite<FeedbackTeams> {
 protected:
  void SetUp() override {
    out_ = dir_.path() / "posts";
    fs::create_directories(out_);
    // These three values come back in the expected texts as "Mirulen v1.7.11（lexo.html）".
    setup("Mirulen", "1.7.11", "lexo.html");
  }

  // Starts a server that answers with the given status and body size. It runs until the returned
  // pointer is destroyed, so a test must hold on to it while sending.
  std::unique_ptr<Peer> web(bool tls, int status = 200, int body_size = 1, bool other_name = false) {
    std::vector<std::string> argv{"/usr/bin/python3",
                                  (testing::peers_dir() / "https_server.py").string(),
                                  "--out",
                                  out_.string(),
                                  "--status",
                                  std::to_string(status),
                                  "--body-size",
                                  std::to_string(body_size)};
    // Without a certificate the server speaks plain HTTP. The other_name pair is signed by the
    // same authority but does not cover localhost, which isolates the host name check.
    if (tls)
      argv.insert(argv.end(), {"--cert", (other_name ? certs_->other_cert : certs_->cert).string(), "--key",
                               (other_name ? certs_->other_key : certs_->key).string()});
    return std::make_unique<Peer>(argv);
  }

  // The values are changed in memory after loading, so a test can vary the URL and format without
  // writing an ini file.
  Settings settings(const std::string& url, const std::string& format = "") {
    Settings cfg = load_settings();
    cfg.values["teams_url"] = url;
    cfg.values["teams_format"] = format;
    return cfg;
  }

  std::vector<nlohmann::json> posts() const {
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(out_))
      if (e.path().extension() == ".json") files.push_back(e.path());
    // Directory iteration has no defined order. Tests use got[0], got[1] and so on as the order of
    // sending, which relies on the server's file names sorting that way.
    std::sort(files.begin(), files.end());
    std::vector<nlohmann::json> out;
    for (auto& f : files) out.push_back(nlohmann::json::parse(core::read_file(f)));
    return out;
  }
  static std::string body_of(const nlohmann::json& post) {
    return *core::base64_decode(post["body"].get<std::string>());
  }

  testing::ProgramDir dir_;
  fs::path out_;
  // SetUpTestSuite fills certs_ before any fixture is constructed, so the authority's path is
  // known here. The proxy variables are cleared in both spellings, because a proxy or an exception
  // list set on the developer's machine would change the route of the requests. Being the last
  // member, env_ is restored before the folder goes away.
  testing::EnvOverride env_{{{"SSL_CERT_FILE", certs_ ? certs_->ca.string() : ""},
                             {"no_proxy", std::nullopt},
                             {"NO_PROXY", std::nullopt},
                             {"http_proxy", std::nullopt},
                             {"https_proxy", std::nullopt},
                             {"HTTPS_PROXY", std::nullopt},
                             {"ALL_PROXY", std::nullopt},
                             {"all_proxy", std::nullopt}}};
};

// Holds what each shape must treat differently: HTML special characters, both kinds of quotes, an
// empty feature, a character outside the 16-bit range and trailing newlines.
const json PAYLOAD = {{"kind", "不具合"},
                      {"title", "表示が <崩れる> & \"困る\""},
                      {"feature", ""},
                      {"body", "一行目 <b>&'\"\n二行目 😀\n\n"}};

TEST_F(FeedbackTeams, ThreeShapesArriveAsSpecifiedWithAsciiOnlyJson) {
  auto server = web(true);
  std::string url = "https://localhost:" + std::to_string(server->port()) + "/hook?x=1";
  for (const char* format : {"text", "カード", "workflows"}) {
    ChannelResult r = send_teams(PAYLOAD, settings(url, format), std::nullopt, 3);
    EXPECT_TRUE(r.ok) << format << ": " << r.message;
  }
  auto got = posts();
  ASSERT_EQ(got.size(), 3u);
  for (const auto& post : got) {
    EXPECT_EQ(post["path"], "/hook?x=1");
    EXPECT_EQ(post["headers"]["Content-Type"], "application/json");
    EXPECT_EQ(post["headers"]["User-Agent"], "feedback/1.2");
    std::string body = body_of(post);
    // The unsigned type matters: where char is signed, a byte such as 0xE4 would be negative and
    // pass the comparison.
    for (unsigned char c : body) ASSERT_LT(c, 0x80) << body;
    EXPECT_NE(body.find("\\u4e00\\u884c\\u76ee"), std::string::npos) << body;  // 一行目
    EXPECT_NE(body.find("\\ud83d\\ude00"), std::string::npos) << body;         // 😀
  }
  std::string subject = "[不具合] Mirulen v1.7.11（lexo.html） 表示が <崩れる> & \"困る\"";
  // The 3 passed to send_teams appears as the image count in the closing note. PAYLOAD's body
  // already ends in two newlines, yet just one blank line separates it from the note.
  std::string text = "一行目 <b>&'\"\n二行目 😀\n\n（画像 3 枚はメールに添付しています）";

  auto plain = json::parse(body_of(got[0]));
  EXPECT_EQ(plain, json({{"text", subject + "\n\n" + text}}));

  auto card = json::parse(body_of(got[1]));
  EXPECT_EQ(card["@type"], "MessageCard");
  EXPECT_EQ(card["@context"], "https://schema.org/extensions");
  EXPECT_EQ(card["themeColor"], "1A3A63");
  EXPECT_EQ(card["summary"], subject);
  // The section text is treated as HTML: special characters become entities and each newline
  // becomes <br>. The summary above stays unescaped.
  EXPECT_EQ(card["sections"][0]["text"],
            "一行目 &lt;b&gt;&amp;&#x27;&quot;<br>二行目 😀<br><br>（画像 3 枚はメールに添付しています）");
  auto facts = card["sections"][0]["facts"];
  EXPECT_EQ(facts[0], json({{"name", "種別"}, {"value", "不具合"}}));
  EXPECT_EQ(facts[1], json({{"name", "アプリ"}, {"value", "Mirulen v1.7.11（lexo.html）"}}));
  EXPECT_EQ(facts[2], json({{"name", "対象機能"}, {"value", "（未記入）"}}));
  // Only the name is compared, since the value depends on when the test runs.
  EXPECT_EQ(facts.back()["name"], "日時");

  auto adaptive = json::parse(body_of(got[2]));
  EXPECT_EQ(adaptive["type"], "message");
  auto attachment = adaptive["attachments"][0];
  EXPECT_EQ(attachment["contentType"], "application/vnd.microsoft.card.adaptive");
  EXPECT_TRUE(attachment["contentUrl"].is_null());
  auto content = attachment["content"];
  EXPECT_EQ(content["$schema"], "http://adaptivecards.io/schemas/adaptive-card.json");
  EXPECT_EQ(content["version"], "1.4");
  EXPECT_EQ(content["body"][0],
            json({{"type", "TextBlock"}, {"size", "Medium"}, {"weight", "Bolder"}, {"text", subject}, {"wrap", true}}));
  EXPECT_EQ(content["body"][1]["facts"][0], json({{"title", "種別"}, {"value", "不具合"}}));
  // Here nothing is escaped, but each newline is doubled, so the two before the note become four.
  EXPECT_EQ(content["body"][2]["text"], "一行目 <b>&'\"\n\n二行目 😀\n\n\n\n（画像 3 枚はメールに添付しています）");
}

// A recognised format wins over the URL, whatever its case or outer spaces. With an empty format
// or 自動 the host decides, also regardless of case: the Office webhook hosts give card, the
// logic.azure.com host gives adaptive. The last row shows that an Office host is not enough when
// the word is unknown and the scheme is ftp.
TEST_F(FeedbackTeams, ShapeChoice) {
  struct Case {
    const char* format;
    const char* url;
    const char* shape;
  } cases[] = {
      {"", "https://contoso.webhook.office.com/webhookb2/x", "card"},
      {"自動", "https://OUTLOOK.OFFICE.COM/webhook/x", "card"},
      {" TEXT ", "https://contoso.webhook.office.com/webhookb2/x", "text"},
      {"", "https://prod-01.westus.logic.azure.com/workflows/x", "adaptive"},
      {"messagecard", "https://prod-01.westus.logic.azure.com/workflows/x", "card"},
      {"アダプティブ", "https://outlook.office.com/x", "adaptive"},
      {"なにか", "ftp://outlook.office.com/x", "adaptive"},
  };
  for (const auto& c : cases) EXPECT_EQ(_teams_shape(settings(c.url, c.format), c.url), c.shape) << c.url;
}

TEST_F(FeedbackTeams, StatusesOtherThanSuccess) {
  auto refused = web(true, 400, 1000);
  std::string url = "https://localhost:" + std::to_string(refused->port()) + "/";
  ChannelResult r = send_teams(PAYLOAD, settings(url), std::nullopt, 0);
  EXPECT_FALSE(r.ok);
  // The server was asked for 1000, but the message quotes just the start: é takes two bytes in
  // UTF-8, so with 398 x the excerpt is 400 bytes long.
  EXPECT_EQ(r.message, "Teams へ送れません（HTTP 400）é" + std::string(398, 'x'));

  auto moved = web(true, 302, 0);
  r = send_teams(PAYLOAD, settings("https://localhost:" + std::to_string(moved->port()) + "/"), "s", 0);
  // An empty answer body adds nothing after the status.
  EXPECT_EQ(r.message, "Teams へ送れません（HTTP 302）");
  EXPECT_EQ(posts().size(), 2u) << "the redirect must not be followed";
}

TEST_F(FeedbackTeams, FailuresBeforeAnyAnswer) {
  // The temporary Peer is destroyed at the end of the statement and waits for its process to exit,
  // so port belongs to a server that has gone and the first case fails on connecting.
  int port;
  { port = web(false)->port(); }
  struct Case {
    std::string url;
    const char* prefix;
  } cases[] = {
      {"https://127.0.0.1:" + std::to_string(port) + "/", "Teams へ送れません: feedback::TeamsError: "},
      {"file:///etc/passwd", "Teams へ送れません: feedback::TeamsError: "},
      {"   ", "Teams の URL が設定されていません（feedback.ini の teams_url）"},
  };
  for (const auto& c : cases) {
    ChannelResult r = send_teams(PAYLOAD, settings(c.url), "s", 0);
    EXPECT_FALSE(r.ok);
    // rfind with position 0 tests for a prefix; the text after it is left open.
    EXPECT_EQ(r.message.rfind(c.prefix, 0), 0u) << r.message;
  }
  // The authority is trusted, so the handshake fails on the name alone: the certificate is for
  // other.example, the URL says localhost. No request may follow, hence the empty posts() below.
  auto other = web(true, 200, 1, true);
  ChannelResult r = send_teams(PAYLOAD, settings("https://localhost:" + std::to_string(other->port()) + "/"), "s", 0);
  EXPECT_EQ(r.message.rfind("Teams へ送れません: feedback::TeamsError: SSL", 0), 0u) << r.message;
  EXPECT_TRUE(posts().empty());
}

TEST_F(FeedbackTeams, ProxySettingAndEnvironmentAndNeverPlainHttp) {
  fs::path log = dir_.path() / "proxy.log";
  Peer proxy({"/usr/bin/python3", (testing::peers_dir() / "proxy.py").string(), "--log", log.string()});
  std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  auto secure = web(true);
  auto plain = web(false);
  std::string https_url = "https://localhost:" + std::to_string(secure->port()) + "/s";
  std::string http_url = "http://localhost:" + std::to_string(plain->port()) + "/p";

  Settings via_setting = settings(https_url);
  via_setting.values["proxy"] = proxy_url;
  EXPECT_TRUE(send_teams(PAYLOAD, via_setting, "s", 0).ok);
  // The address carries the secret that lets anyone post: never over plain http, proxy or not.
  const std::string refused =
      "Teams へ送れません: URL が http です。https:// で始まる URL にしてください（feedback.ini の teams_url）";
  // Two spellings times two configurations, with and without the proxy, make four refusals. The
  // leading space and the capital HTTP show that the check does not depend on the literal prefix.
  for (const std::string& url : {http_url, " HTTP://localhost:" + std::to_string(plain->port()) + "/p"}) {
    via_setting.values["teams_url"] = url;
    for (const Settings& cfg : {via_setting, settings(url)}) {
      ChannelResult r = send_teams(PAYLOAD, cfg, "s", 0);
      EXPECT_FALSE(r.ok) << url;
      EXPECT_EQ(r.message, refused) << url;
    }
  }
  {
    testing::EnvOverride env({{"https_proxy", proxy_url}});
    EXPECT_TRUE(send_teams(PAYLOAD, settings(https_url + "env"), "s", 0).ok);
  }
  EXPECT_EQ(posts().size(), 2u);
  std::string seen = core::read_file(log);
  size_t connects = 0;
  for (size_t i = 0; (i = seen.find("CONNECT localhost:" + std::to_string(secure->port()), i)) != std::string::npos;
       ++i)
    ++connects;
  // One tunnel comes from the proxy setting and one from https_proxy, matching the two posts that
  // arrived.
  EXPECT_EQ(connects, 2u) << seen;
  // A plain HTTP request sent through a proxy names the full URL in its request line, so this
  // would reveal one.
  EXPECT_EQ(seen.find("POST http://"), std::string::npos) << seen;
}

}  // namespace
}  // namespace feedback

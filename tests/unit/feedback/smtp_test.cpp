/*
 * Tests mail delivery over SMTP against real sockets on the local machine. FeedbackSmtp starts a
 * Python server as a separate process, sends through send_mail, and then reads the messages and
 * the command log that the server wrote to disk. The SmtpReplies tests use HostilePeer instead, a
 * thread in this process that gives replies no ordinary server would give, to check the bounds on
 * a reply and the masking of the password. The last tests cover which values smtp_server may have.
 */
#include "feedback/feedback.h"
#include "feedback/mail.h"
#include "feedback/smtp_host.h"
#include "feedback/smtp_login.h"
#include "feedback/smtp_session.h"

#include "core/base64.h"
#include "core/paths.h"
#include "core/text.h"
#include "support.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

namespace feedback {
namespace {

namespace fs = std::filesystem;
using testing::Peer;

// Used both for the server's --password and in settings(), so a login succeeds unless a case
// changes the client's side.
constexpr const char* PASSWORD = "s3cret-Pa55";

// One message as the server took it: record is the JSON it wrote with the envelope, login and TLS
// state, and data is the message itself, decoded from the base64 in that JSON.
struct Received {
  nlohmann::json record;
  std::string data;
};

// Fixture for the Python server. A test calls server(), builds its settings from that server's
// port, sends, and then looks at received() and connections(). The Peer must be kept alive while
// mail is sent to it.
class FeedbackSmtp : public testing::CertificateSuite<FeedbackSmtp> {
 protected:
  void SetUp() override {
    out_ = dir_.path() / "received";
    // received() walks this directory, and the iterator throws when it is missing; tests that
    // empty it between cases create it again for the same reason.
    fs::create_directories(out_);
    commands_ = dir_.path() / "commands.log";
  }

  // mode is how the server speaks (plain, starttls or ssl) and mechs lists the login mechanisms it
  // offers, separated by commas. extra is appended to the arguments. other_name swaps certificate
  // and key together, so the pair still fits and only the host name in it is wrong.
  std::unique_ptr<Peer> server(const std::string& mode, const std::string& mechs, std::vector<std::string> extra = {},
                               bool other_name = false) {
    std::vector<std::string> argv{"/usr/bin/python3",
                                  (testing::peers_dir() / "smtp_server.py").string(),
                                  "--mode",
                                  mode,
                                  "--mechs",
                                  mechs,
                                  "--user",
                                  "user@example.com",
                                  "--password",
                                  PASSWORD,
                                  "--out",
                                  out_.string(),
                                  "--commands",
                                  commands_.string(),
                                  "--cert",
                                  (other_name ? certs_->other_cert : certs_->cert).string(),
                                  "--key",
                                  (other_name ? certs_->other_key : certs_->key).string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<Peer>(argv);
  }

  Settings settings(int port, const std::string& security, bool login) {
    Settings cfg = load_settings();
    cfg.values["mail_method"] = "smtp";
    cfg.values["mail_to"] = "to@example.com";
    // A name and not an address, because the TLS cases compare it with the name in the
    // certificate.
    cfg.values["smtp_server"] = "localhost";
    cfg.values["smtp_port"] = std::to_string(port);
    cfg.values["smtp_security"] = security;
    if (login) {
      // The blanks are deliberate: the server knows the user without them, so a login works only
      // if they are trimmed.
      cfg.values["smtp_user"] = " user@example.com ";
      cfg.values["smtp_password"] = PASSWORD;
    }
    return cfg;
  }

  // Reads back what the server stored. Directory iteration has no fixed order, so the files are
  // sorted by name before they are parsed.
  std::vector<Received> received() const {
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(out_))
      if (e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<Received> out;
    for (auto& f : files) {
      auto record = nlohmann::json::parse(core::read_file(f));
      out.push_back({record, *core::base64_decode(record["data"].get<std::string>())});
    }
    return out;
  }

  // The client's commands, one text per connection: "EHLO, AUTH PLAIN, MAIL, ...".
  std::vector<std::string> connections() const {
    std::vector<std::string> out;
    // No log file yet counts as no connections, which lets a test check that the client never
    // connected.
    std::istringstream lines(fs::exists(commands_) ? core::read_file(commands_) : "");
    for (std::string line; std::getline(lines, line);) {
      // A CONNECT line opens a new text and the lines after it are joined to it, so the lines
      // CONNECT, EHLO, QUIT give the one entry "EHLO, QUIT". Lines before the first CONNECT are
      // dropped.
      if (line == "CONNECT")
        out.emplace_back();
      else if (!out.empty())
        out.back() += (out.back().empty() ? "" : ", ") + line;
    }
    return out;
  }

  // Calls send_mail directly with a fixed payload, subject and body, so no archive or Teams step
  // is involved and the result is that of the mail channel alone.
  ChannelResult send(const Settings& cfg, const std::vector<StoredFile>& files = {}) {
    return send_mail(json{{"title", "t"}, {"body", "b"}}, cfg, "件名テスト", "本文です\n", files, "");
  }

  testing::ProgramDir dir_;
  fs::path out_;
  fs::path commands_;
  // SSL_CERT_FILE names the file of certificate authorities that OpenSSL accepts, here the one
  // that belongs to the suite's own certificates. The test for null keeps the member from reading
  // through certs_ when there are none.
  testing::EnvOverride env_{{{"SSL_CERT_FILE", certs_ ? certs_->ca.string() : ""}}};
};

// Gives one header as GMime reads it, or an empty string when the header is missing or the message
// can't be parsed. The value is copied before the unref, since the pointer belongs to the message.
std::string header_of(const std::string& message, const char* name) {
  g_mime_init();
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(message.data(), message.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* m = g_mime_parser_construct_message(parser, nullptr);
  std::string value;
  if (m) {
    const char* v = g_mime_object_get_header(GMIME_OBJECT(m), name);
    if (v) value = v;
    g_object_unref(m);
  }
  g_object_unref(parser);
  g_object_unref(stream);
  return value;
}

TEST_F(FeedbackSmtp, PlainDeliveryWithoutLoginFallsBackToMailToAsSender) {
  auto peer = server("plain", "");
  Settings cfg = settings(peer->port(), "なし", false);
  cfg.values["mail_cc"] = "cc1@example.com, Cc Two <cc2@example.com>";
  fs::path shot = dir_.path() / "01_shot.png";
  core::write_file(shot, "PNGBYTES");
  // The second file doesn't exist. It has to be left out while the mail still goes out with the
  // first one.
  ChannelResult r = send(cfg, {{shot, "shot.png", "image/png"}, {dir_.path() / "gone.png", "gone.png", "image/png"}});
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.message, "メールを送信しました（to@example.com）");
  auto got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].record["mail_from"], "to@example.com");
  // The envelope lists the Cc recipients as well and holds bare addresses, without the display
  // name "Cc Two".
  EXPECT_EQ(got[0].record["rcpt_tos"], nlohmann::json::array({"to@example.com", "cc1@example.com", "cc2@example.com"}));
  EXPECT_EQ(got[0].record["tls"], false);
  EXPECT_EQ(header_of(got[0].data, "From"), "to@example.com");
  EXPECT_EQ(header_of(got[0].data, "X-Unsent"), "");
  EXPECT_NE(got[0].data.find("multipart/mixed"), std::string::npos);
  EXPECT_NE(got[0].data.find("filename=shot.png"), std::string::npos);
  EXPECT_EQ(got[0].data.find("gone.png"), std::string::npos);
}

TEST_F(FeedbackSmtp, SecurityWordsAndMechanisms) {
  // "tls" means STARTTLS and "smtps" means SSL, and case doesn't matter. The mechanism comes from
  // the client's own order of CRAM-MD5, PLAIN, LOGIN: a server that lists LOGIN before PLAIN still
  // gets PLAIN.
  struct Case {
    const char* mode;
    const char* security;
    const char* mechs;
    const char* used;
  } cases[] = {
      {"starttls", "STARTTLS", "PLAIN", "PLAIN"},
      {"starttls", "tls", "LOGIN", "LOGIN"},
      {"ssl", "SSL", "LOGIN,PLAIN", "PLAIN"},
      {"ssl", "smtps", "CRAM-MD5,LOGIN,PLAIN", "CRAM-MD5"},
  };
  for (const auto& c : cases) {
    // Without this the message of the case before would be counted again by received().
    fs::remove_all(out_);
    fs::create_directories(out_);
    auto peer = server(c.mode, c.mechs);
    ChannelResult r = send(settings(peer->port(), c.security, true));
    ASSERT_TRUE(r.ok) << c.security << " " << c.mechs << ": " << r.message;
    auto got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].record["auth"], c.used) << c.mechs;
    EXPECT_EQ(got[0].record["tls"], true);
    // With a login the sender is the trimmed user name, not mail_to.
    EXPECT_EQ(got[0].record["mail_from"], "user@example.com");
  }
}

TEST_F(FeedbackSmtp, FailuresNeverDeliverAndNeverShowThePassword) {
  // The password in each case is the client's. With a certificate for another name the client must
  // stop, whether TLS begins at once or after STARTTLS.
  struct Case {
    const char* name;
    const char* mode;
    const char* security;
    const char* mechs;
    bool other_name;
    std::string password;
  } cases[] = {
      {"server without AUTH", "starttls", "starttls", "", false, PASSWORD},
      {"certificate for another name", "ssl", "ssl", "PLAIN", true, PASSWORD},
      {"STARTTLS with another name", "starttls", "starttls", "PLAIN", true, PASSWORD},
      {"wrong password", "starttls", "starttls", "PLAIN", false, "wrong-Pa55"},
  };
  for (const auto& c : cases) {
    auto peer = server(c.mode, c.mechs, {}, c.other_name);
    Settings cfg = settings(peer->port(), c.security, true);
    cfg.values["smtp_password"] = c.password;
    ChannelResult r = send(cfg);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.message.rfind("メールを送れません: feedback::SmtpError: ", 0), 0u) << c.name << ": " << r.message;
    EXPECT_EQ(r.message.find(c.password), std::string::npos) << c.name;
    // The directory isn't emptied between these cases, since no case may leave a message in it.
    EXPECT_TRUE(received().empty()) << c.name;
  }
}

TEST_F(FeedbackSmtp, LoginTriesCramMd5PlainLoginInTurnAndAlwaysEndsWithQuit) {
  const std::string sent = "メールを送信しました（to@example.com）";
  const std::string failed = "メールを送れません: feedback::SmtpError: ";
  // After STARTTLS there is a second EHLO, as the answer given before encryption no longer counts.
  // A refused mechanism leads to the next one on the same connection, and only when none is left
  // does the login fail, with the server's last answer in the message. Mechanisms the client
  // doesn't know are passed over.
  struct Case {
    const char* name;
    const char* mode;
    const char* mechs;
    std::vector<std::string> extra;
    std::string password;
    std::string message;
    const char* used;  // the mechanism that let the mail in; none: nothing delivered
    const char* commands;
  } cases[] = {
      {"CRAM-MD5 refused, PLAIN next",
       "ssl",
       "CRAM-MD5,LOGIN,PLAIN",
       {"--refuse-mech", "CRAM-MD5"},
       PASSWORD,
       sent,
       "PLAIN",
       "EHLO, AUTH CRAM-MD5, AUTH PLAIN, MAIL, RCPT, DATA, QUIT"},
      {"PLAIN refused, LOGIN next",
       "starttls",
       "LOGIN,PLAIN",
       {"--refuse-mech", "PLAIN"},
       PASSWORD,
       sent,
       "LOGIN",
       "EHLO, STARTTLS, EHLO, AUTH PLAIN, AUTH LOGIN, MAIL, RCPT, DATA, QUIT"},
      {"only LOGIN among unknown ones",
       "starttls",
       "DIGEST-MD5,NTLM,LOGIN",
       {},
       PASSWORD,
       sent,
       "LOGIN",
       "EHLO, STARTTLS, EHLO, AUTH LOGIN, MAIL, RCPT, DATA, QUIT"},
      {"wrong password",
       "ssl",
       "CRAM-MD5,LOGIN,PLAIN",
       {},
       "wrong-Pa55",
       failed + "ログインを断られました（535 5.7.8 Authentication credentials invalid）",
       nullptr,
       "EHLO, AUTH CRAM-MD5, AUTH PLAIN, AUTH LOGIN, QUIT"},
      {"server without AUTH",
       "starttls",
       "",
       {},
       PASSWORD,
       failed + "サーバがログイン（SMTP AUTH）に対応していません",
       nullptr,
       "EHLO, STARTTLS, EHLO, QUIT"},
      {"none of the three offered",
       "ssl",
       "DIGEST-MD5,NTLM",
       {},
       PASSWORD,
       failed + "サーバのログイン方式（DIGEST-MD5 NTLM）に、使える方式（CRAM-MD5、PLAIN、LOGIN）がありません",
       nullptr,
       "EHLO, QUIT"},
  };
  for (const auto& c : cases) {
    fs::remove_all(out_);
    fs::create_directories(out_);
    // The log grows with every connection, so it is removed to leave exactly one entry for the
    // case.
    fs::remove(commands_);
    auto peer = server(c.mode, c.mechs, c.extra);
    // The mode doubles as the security word, because "ssl" and "starttls" are valid in both
    // places.
    Settings cfg = settings(peer->port(), c.mode, true);
    cfg.values["smtp_password"] = c.password;
    ChannelResult r = send(cfg);
    EXPECT_EQ(r.ok, c.used != nullptr) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
    EXPECT_EQ(connections(), std::vector<std::string>{c.commands}) << c.name;
    auto got = received();
    // A size of 0 ends the case without entering the loop below, so used is not compared while it
    // is null.
    ASSERT_EQ(got.size(), c.used ? 1u : 0u) << c.name;
    for (const auto& g : got) EXPECT_EQ(g.record["auth"], c.used) << c.name;
  }
}

// The server offers AUTH on its plain connection, as a careless one does; with a user set and
// no encryption nothing is sent at all, not even a greeting. An unknown security word is no
// "なし" either.
TEST_F(FeedbackSmtp, NoLoginWithoutTlsAndNoUnknownSecurityWords) {
  const std::string failed = "メールを送れません: feedback::SmtpError: ";
  const std::string in_the_clear =
      failed +
      "暗号化なしではパスワードを送りません（feedback.ini の smtp_security が「なし」で smtp_user が設定されています）。"
      "smtp_security を starttls か ssl にしてください";
  // An empty word and " None " count as no encryption, just like "なし". An unknown word is refused
  // with or without a user, and the message repeats it so that it can be found in the file.
  struct Case {
    const char* security;
    bool login;
    std::string message;
  } cases[] = {
      {"なし", true, in_the_clear},
      {"", true, in_the_clear},
      {" None ", true, in_the_clear},
      {"はい", false,
       failed +
           "SMTP の暗号化（feedback.ini の smtp_security）の「はい」が分かりません。starttls、ssl、なし のどれかにしてください"},
      {"tls1.2", true,
       failed +
           "SMTP の暗号化（feedback.ini の smtp_security）の「tls1.2」が分かりません。starttls、ssl、なし のどれかにしてください"},
  };
  auto peer = server("plain", "PLAIN,LOGIN");
  for (const auto& c : cases) {
    ChannelResult r = send(settings(peer->port(), c.security, c.login));
    EXPECT_FALSE(r.ok) << c.security;
    EXPECT_EQ(r.message, c.message) << c.security;
  }
  // One server and one log serve all five cases, so a single connection made by any of them would
  // show here.
  EXPECT_TRUE(connections().empty());
  EXPECT_TRUE(received().empty());

  // Without a user, "なし" still delivers.
  ChannelResult r = send(settings(peer->port(), "なし", false));
  EXPECT_TRUE(r.ok) << r.message;
  // One entry also proves that the server was up and logging all along, so the empty log above was
  // not caused by a dead server.
  EXPECT_EQ(connections(), std::vector<std::string>{"EHLO, MAIL, RCPT, DATA, QUIT"});
}

TEST_F(FeedbackSmtp, RefusedRecipientAmongAcceptedOnes) {
  auto peer = server("plain", "", {"--refuse", "bad@example.com"});
  Settings cfg = settings(peer->port(), "", false);
  cfg.values["mail_to"] = "to@example.com, bad@example.com";
  ChannelResult r = send(cfg);
  // One accepted recipient is enough for success, and the message goes to that one only. When the
  // sole recipient is refused, as below, the delivery fails.
  ASSERT_TRUE(r.ok) << r.message;
  auto got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].record["rcpt_tos"], nlohmann::json::array({"to@example.com"}));

  cfg.values["mail_to"] = "bad@example.com";
  EXPECT_FALSE(send(cfg).ok);
}

TEST_F(FeedbackSmtp, MissingServerAndUnreachablePort) {
  int port;
  { port = server("plain", "")->port(); }  // nobody listens there any more
  Settings cfg = settings(port, "", false);
  ChannelResult r = send(cfg);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message.rfind("メールを送れません: feedback::SmtpError: ", 0), 0u) << r.message;

  // A blank server name counts as not set and gets a message of its own, different from that of a
  // failed connection.
  cfg.values["smtp_server"] = " ";
  EXPECT_EQ(send(cfg).message,
            "メールを送れません: feedback::SmtpError: SMTP サーバが設定されていません（feedback.ini の smtp_server）");
}

// A server on 127.0.0.1 that greets and answers EHLO with `ehlo`, then answers the next
// command through `answer`, which writes to the socket until it fails, `stop` is set or it
// has said all it has; then the connection is closed.
class HostilePeer {
 public:
  using Answer = std::function<void(int fd, const std::atomic<bool>& stop)>;

  // Listens before the constructor returns, so a client may connect at once; the thread starts
  // last, when the socket and the port are ready for it.
  HostilePeer(std::string ehlo, Answer answer) : ehlo_(std::move(ehlo)), answer_(std::move(answer)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in the zeroed address is 0, which lets the system pick a free one; getsockname then
    // writes the chosen port back into address.
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listen_, 1) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: stop_ ends the waiting loops, join waits for the thread, and only then is
  // the socket it listens on closed. A write that blocks doesn't see stop_, so a client should be
  // gone by now; the tests declare the peer before the session, which is therefore destroyed
  // first.
  ~HostilePeer() {
    stop_ = true;
    thread_.join();
    close(listen_);
  }
  int port() const { return port_; }

  // False when the client is gone or took only part of the bytes, and that ends the writing loops.
  // MSG_NOSIGNAL turns a closed connection into an error return, where SIGPIPE would end the whole
  // test program.
  static bool say(int fd, std::string_view bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }

 private:
  // Waits in steps of 20 ms so that stop_ is noticed soon; false means that the peer is being shut
  // down.
  bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (!stop_)
      if (poll(&p, 1, 20) > 0) return true;
    return false;
  }
  // Reads one byte at a time and throws the line away. Nothing after the line end is taken, so
  // whatever the client sends next is still there for answer_.
  bool read_line(int fd) {
    for (char c = 0; c != '\n';)
      if (!readable(fd) || recv(fd, &c, 1, 0) != 1) return false;
    return true;
  }
  void serve() {
    if (!readable(listen_)) return;
    int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // Each step runs only if the one before it worked: greeting, the client's EHLO, the reply to
    // it, the next command, then the answer. The connection is closed in any case, and no second
    // one is accepted.
    if (say(fd, "220 hostile ESMTP\r\n") && read_line(fd) && say(fd, ehlo_) && read_line(fd)) answer_(fd, stop_);
    close(fd);
  }

  std::string ehlo_;
  Answer answer_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Builds a reply in SMTP form, where a dash after the code means that more lines follow and a
// space marks the last. Two lines with code 250 and text a are "250-a" and "250 a". A count of 0
// gives an empty string.
std::string lines(size_t count, const std::string& code, const std::string& text) {
  std::string out;
  for (size_t i = 1; i <= count; ++i) out += code + (i < count ? "-" : " ") + text + "\r\n";
  return out;
}

// Writes `piece` again and again; a client that reads on regardless has read 64 MiB of it.
HostilePeer::Answer endless(std::string piece) {
  // The piece is captured by value because the returned function outlives this call. It must not
  // be empty, or the count of bytes sent would stay at 0.
  return [piece](int fd, const std::atomic<bool>& stop) {
    for (size_t sent = 0; !stop && sent < (64u << 20) && HostilePeer::say(fd, piece); sent += piece.size()) {
    }
  };
}

// One byte of a reply that never ends every few milliseconds, for at most a few seconds.
void trickle(int fd, const std::atomic<bool>& stop) {
  const std::string reply = "250-slow\r\n";
  // The index wraps, so "250-slow" starts again after each line end and no last line ever comes.
  // With 500 steps of at least 5 ms this lasts 2.5 seconds or more, long past the deadline of 300
  // ms in the test that uses it.
  for (size_t i = 0; !stop && i < 500 && HostilePeer::say(fd, reply.substr(i % reply.size(), 1)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

const std::string EHLO_OK = "250-hostile\r\n250 AUTH PLAIN\r\n";
// The text names both bounds, so it has to change together with the default limits.
const std::string TOO_LONG = "サーバの応答が長すぎます（100 行、65536 バイトまで）";

TEST(SmtpReplies, WholeReplyIsBoundedInLinesBytesAndTime) {
  // Each case crosses one bound. Two lines of 30 KiB still fit into 65536 bytes and the third does
  // not, though three lines are far below 100. A byte every few milliseconds would satisfy a
  // timeout on single reads, so only a deadline for the whole reply can end it. The last case
  // stays at exactly 100 lines, for EHLO and for the command.
  struct Case {
    const char* name;
    std::string ehlo;
    HostilePeer::Answer answer;
    std::string failure;  // empty: the reply is read
  } cases[] = {
      {"endless multi-line reply", EHLO_OK, endless("250-more\r\n"), TOO_LONG},
      {"three lines of 30 KiB", EHLO_OK, endless(lines(3, "250", std::string(30 * 1024, 'x'))), TOO_LONG},
      {"one line without end", EHLO_OK, endless(std::string(4096, 'x')), TOO_LONG},
      {"a byte at a time", EHLO_OK, trickle, "サーバの応答が 1 秒のうちに終わりません"},
      {"EHLO of 101 lines", lines(101, "250", "EXT"), endless("250 ok\r\n"), TOO_LONG},
      {"100 lines in all", lines(100, "250", "EXT"), endless(lines(100, "250", "line")), ""},
  };
  SmtpLimits limits;
  // Only the time is shortened, to keep the test quick; the bounds on lines and bytes stay at
  // their defaults. The message still speaks of 1 second for these 300 ms.
  limits.deadline = std::chrono::milliseconds(300);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostilePeer peer(c.ehlo, c.answer);
    std::string failure;
    try {
      // The constructor already reads the greeting and the EHLO reply, so the case with 101 EHLO
      // lines fails here and never reaches NOOP.
      SmtpSession session("127.0.0.1", peer.port(), SmtpSecurity::none, limits);
      const SmtpReply reply = session.command("NOOP");
      EXPECT_EQ(reply.code, 250);
      // 100 times "line" plus 99 separators between them make 499 characters: the codes and the CR
      // LF are not part of the text.
      EXPECT_EQ(reply.text.size(), std::string_view("line").size() * 100 + 99);
    } catch (const SmtpError& e) {
      failure = e.what();
    }
    // Stays empty when nothing was thrown, which is what the case with exactly 100 lines expects.
    EXPECT_EQ(failure, c.failure);
  }
}

// A server that never ends its reply to MAIL fails the delivery like any other refusal.
TEST(SmtpReplies, EndlessReplyFailsTheDelivery) {
  testing::ProgramDir dir;
  HostilePeer peer(EHLO_OK, endless("250-more\r\n"));
  // No user and no security word are set, so the client goes from EHLO straight to MAIL, which is
  // the command that gets the endless reply.
  Settings cfg = load_settings();
  cfg.values["mail_method"] = "smtp";
  cfg.values["mail_to"] = "to@example.com";
  cfg.values["smtp_server"] = "127.0.0.1";
  cfg.values["smtp_port"] = std::to_string(peer.port());
  ChannelResult r = send_mail(json{{"title", "t"}, {"body", "b"}}, cfg, "件名", "本文\n", {}, "");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "メールを送れません: feedback::SmtpError: " + TOO_LONG);
}

// A server that refuses the login by repeating what it was sent, encoded and decoded.
TEST(SmtpReplies, EchoedLoginNeverShowsThePassword) {
  // Runs once the client's AUTH line has been read. The 334 reply asks for the credentials, and
  // the next line from the client holds them in base64.
  const auto echo = [](int fd, const std::atomic<bool>&) {
    std::string line;
    if (!HostilePeer::say(fd, "334 \r\n")) return;
    for (char c = 0; c != '\n' && recv(fd, &c, 1, 0) == 1;) line += c;
    line = core::trim(line);
    // The PLAIN mechanism sends an identity, the user and the password with a NUL between them, so
    // the password is what follows the last NUL. If decoding fails, rfind gives npos, adding 1
    // wraps to 0, and the result is just the empty string.
    const std::string plain = core::base64_decode(line).value_or("");
    HostilePeer::say(fd, "535 no: " + line + " " + plain.substr(plain.rfind('\0') + 1) + "\r\n");
  };
  HostilePeer peer(EHLO_OK, echo);
  std::string failure;
  try {
    SmtpSession session("127.0.0.1", peer.port(), SmtpSecurity::none);
    // Called on an unencrypted session and still sends the login: the refusal to do so comes on
    // the way through send_mail, not from smtp_login. A new caller has to keep that rule itself.
    smtp_login(session, "bob", "s3cret-Pw");
  } catch (const SmtpError& e) {
    failure = e.what();
  }
  // Both forms must be masked, the base64 line as sent and the bare password; masking only the
  // password would leave it readable in the encoded one.
  EXPECT_EQ(failure, "ログインを断られました（535 no: **** ****）");
}

// A single final dot is fine, but empty labels and a leading dash are not. An IPv6 address may
// stand with or without brackets, while brackets around a name are refused. Ports, user names,
// schemes, paths, blanks, zone suffixes and names outside ASCII are refused as well.
TEST(SmtpServerSetting, OnlyAHostNameOrAnAddress) {
  struct Case {
    const char* server;
    bool accepted;
  } cases[] = {
      {"smtp.example.com", true},
      {"localhost", true},
      {"mail-1.example.co.jp", true},
      {"smtp.example.com.", true},
      {"127.0.0.1", true},
      {"::1", true},
      {"[::1]", true},
      {"2001:db8::25", true},
      {"[2001:db8::25]", true},
      {"smtp.example.com:587", false},
      {"[::1]:25", false},
      {"bob@127.0.0.1", false},
      {"bob:pw@smtp.example.com", false},
      {"smtp example.com", false},
      {"smtp.example.com/x", false},
      {"smtp.example.com?x", false},
      {"smtp.example.com#x", false},
      {"smtp://smtp.example.com", false},
      {"[smtp.example.com]", false},
      {"smtp..example.com", false},
      {"-smtp.example.com", false},
      {"メール.example.jp", false},
      {"fe80::1%eth0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_smtp_host(c.server), c.accepted) << c.server;
}

TEST(SmtpServerSetting, RefusedBeforeConnectingWithoutRepeatingTheValue) {
  testing::ProgramDir dir;
  Settings cfg = load_settings();
  cfg.values["mail_method"] = "smtp";
  cfg.values["mail_to"] = "to@example.com";
  // A value like this may hold a password, so the message must not quote it, unlike the one for an
  // unknown security word. Comparing the whole text proves that no piece of it slips in.
  cfg.values["smtp_server"] = "me:s3cret@127.0.0.1";
  ChannelResult r = send_mail(json{{"title", "t"}, {"body", "b"}}, cfg, "件名", "本文\n", {}, "");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message,
            "メールを送れません: feedback::SmtpError: SMTP サーバ（feedback.ini の smtp_server）にはホスト名か IP "
            "アドレスだけを書いてください（ポートは smtp_port、ユーザー名は smtp_user に書きます）");
}

}  // namespace
}  // namespace feedback

// SMTP delivery: the settings, the login when a user is set (only over TLS), and the mail
// transaction.
#include "feedback/mail.h"
#include "feedback/message.h"
#include "feedback/smtp_host.h"
#include "feedback/smtp_login.h"
#include "feedback/smtp_session.h"

#include "core/fill.h"
#include "core/text.h"

namespace feedback {
namespace {

inline constexpr const char* NO_SERVER = "SMTP サーバが設定されていません（feedback.ini の smtp_server）";
inline constexpr const char* NOT_A_HOST =
    "SMTP サーバ（feedback.ini の smtp_server）にはホスト名か IP アドレスだけを書いてください"
    "（ポートは smtp_port、ユーザー名は smtp_user に書きます）";

inline constexpr const char* UNKNOWN_SECURITY =
    "SMTP の暗号化（feedback.ini の smtp_security）の「%s」が分かりません。starttls、ssl、なし のどれかにしてください";
inline constexpr const char* LOGIN_IN_THE_CLEAR =
    "暗号化なしではパスワードを送りません（feedback.ini の smtp_security が「なし」で smtp_user が設定されています）。"
    "smtp_security を starttls か ssl にしてください";

// A word we do not know is refused: read as "なし" it would send everything in the clear.
SmtpSecurity security_of(const std::string& word) {
  const std::string w = core::to_lower(core::trim(word));
  if (w == "ssl" || w == "smtps") return SmtpSecurity::tls;
  if (w == "starttls" || w == "tls") return SmtpSecurity::starttls;
  if (w.empty() || w == "なし" || w == "none") return SmtpSecurity::none;
  throw SmtpError(core::fill(UNKNOWN_SECURITY, {core::trim(word)}));
}

// The mail counts as sent once the server takes it for at least one recipient.
void transfer(SmtpSession& session, const std::string& sender, const std::vector<std::string>& recipients,
              const std::string& message) {
  SmtpReply reply = session.command("MAIL FROM:<" + sender + ">");
  if (reply.code / 100 != 2) throw SmtpError("差出人を断られました（" + reply.to_string() + "）");
  bool accepted = false;
  for (const auto& r : recipients) {
    reply = session.command("RCPT TO:<" + r + ">");
    accepted = accepted || reply.code / 100 == 2;
  }
  if (!accepted) throw SmtpError("宛先をすべて断られました（" + reply.to_string() + "）");
  reply = session.command("DATA");
  if (reply.code != 354) throw SmtpError("本文の送信を断られました（" + reply.to_string() + "）");
  reply = session.data(message);
  if (reply.code / 100 != 2) throw SmtpError("メールを断られました（" + reply.to_string() + "）");
}

}  // namespace

std::string _send_smtp(const Settings& cfg, const std::string& subject, const std::string& to, const std::string& cc,
                       const std::string&, const std::string& body, const std::vector<StoredFile>& files) {
  std::string server = core::trim(cfg["smtp_server"]);
  if (server.empty()) throw SmtpError(NO_SERVER);
  // The value is not repeated: a "user:password@host" written here would show the password.
  if (!is_smtp_host(server)) throw SmtpError(NOT_A_HOST);
  long port = 25;
  if (auto p = core::parse_int(core::trim(cfg["smtp_port"]))) port = long(*p);
  std::string user = core::trim(cfg["smtp_user"]);
  const SmtpSecurity security = security_of(cfg["smtp_security"]);
  // The login would carry the password readable on the wire; refused before connecting.
  if (!user.empty() && security == SmtpSecurity::none) throw SmtpError(LOGIN_IN_THE_CLEAR);

  std::string from = core::trim(cfg["mail_from"]);
  if (from.empty()) from = user;
  if (from.empty()) from = to;
  auto senders = address_specs(from);
  if (senders.empty()) throw SmtpError("差出人のアドレスが読めません: " + from);
  auto recipients = address_specs(to);
  for (auto& a : address_specs(cc)) recipients.push_back(a);
  if (recipients.empty()) throw SmtpError("宛先のアドレスが読めません: " + to);
  const std::string message = build_message({subject, from, to, cc, false}, body, files);

  // Once connected, the session ends with QUIT however this function is left.
  SmtpSession session(server, port, security);
  if (!user.empty()) smtp_login(session, user, cfg["smtp_password"]);
  try {
    transfer(session, senders.front(), recipients, message);
  } catch (const SmtpError& e) {
    throw SmtpError(without_password(e.what(), user, cfg["smtp_password"]));
  }
  return "メールを送信しました（" + to + "）";
}

}  // namespace feedback

#include "feedback/smtp_login.h"

#include "feedback/mail.h"

#include "core/base64.h"
#include "core/fill.h"
#include "core/text.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace feedback {
namespace {

inline constexpr const char* NO_AUTH = "サーバがログイン（SMTP AUTH）に対応していません";
inline constexpr const char* NO_USABLE =
    "サーバのログイン方式（%s）に、使える方式（CRAM-MD5、PLAIN、LOGIN）がありません";
inline constexpr const char* REFUSED = "ログインを断られました（%s）";
constexpr const char* ORDER[] = {"CRAM-MD5", "PLAIN", "LOGIN"};

struct Credentials {
  const std::string& user;
  const std::string& password;
};

std::string hmac_md5_hex(const std::string& key, const std::string& text) {
  std::unique_ptr<gchar, decltype(&g_free)> hex(
      g_compute_hmac_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(key.data()), key.size(),
                              reinterpret_cast<const guchar*>(text.data()), text.size()),
      &g_free);
  return hex.get();
}

// What the mechanism answers to the server's challenge number `step` (base64-decoded), before
// it is base64-encoded; nothing once the mechanism has said all it has to say.
std::optional<std::string> answer(std::string_view mechanism, int step, const std::string& challenge,
                                  const Credentials& who) {
  if (mechanism == "CRAM-MD5" && step == 0) return who.user + " " + hmac_md5_hex(who.password, challenge);
  if (mechanism == "PLAIN" && step == 0) return std::string(1, '\0') + who.user + '\0' + who.password;
  if (mechanism == "LOGIN" && step < 2) return step == 0 ? who.user : who.password;
  return std::nullopt;
}

// Runs one mechanism's exchange; the final reply says whether the server let us in.
SmtpReply try_login(SmtpSession& session, std::string_view mechanism, const Credentials& who) {
  SmtpReply reply = session.command("AUTH " + std::string(mechanism));
  for (int step = 0; reply.code == 334; ++step) {
    const auto said = answer(mechanism, step, core::base64_decode(reply.text).value_or(""), who);
    // A server that asks for more than the mechanism has is answered "*", which ends the exchange.
    reply = session.command(said ? core::base64_encode(*said) : "*");
    if (!said) break;
  }
  return reply;
}

}  // namespace

void smtp_login(SmtpSession& session, const std::string& user, const std::string& password) {
  const std::vector<std::string> offered = session.auth_mechanisms();
  if (offered.empty()) throw SmtpError(NO_AUTH);
  const Credentials who{user, password};
  std::optional<SmtpReply> last;
  for (const char* mechanism : ORDER) {
    if (std::find(offered.begin(), offered.end(), mechanism) == offered.end()) continue;
    last = try_login(session, mechanism, who);
    if (last->code == 235) return;
  }
  if (!last) throw SmtpError(core::fill(NO_USABLE, {core::join(offered, " ")}));
  throw SmtpError(without_password(core::fill(REFUSED, {last->to_string()}), user, password));
}

std::string without_password(std::string text, const std::string& user, const std::string& password) {
  if (password.empty()) return text;
  const Credentials who{user, password};
  // The encoded forms first: the password itself may happen to be part of one of them.
  for (const std::string& secret :
       {core::base64_encode(*answer("PLAIN", 0, "", who)), core::base64_encode(password), password})
    text = core::replace_all(text, secret, "****");
  return text;
}

}  // namespace feedback

// SMTP delivery through libcurl.
#include "feedback/mail.h"
#include "feedback/message.h"
#include "feedback/curl_easy.h"

#include "core/text.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>

namespace feedback {
namespace {

inline constexpr const char* NO_SERVER = "SMTP サーバが設定されていません（feedback.ini の smtp_server）";
inline constexpr const char* NO_AUTH = "サーバがログイン（SMTP AUTH）に対応していません";
constexpr long TIMEOUT_S = 30;

// The name we greet the server with: the fully qualified host name, or, when that has no dot,
// our IPv4 address in brackets.
std::string ehlo_name() {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return "[127.0.0.1]";
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  std::string fqdn = host;
  if (getaddrinfo(host, nullptr, &hints, &found) == 0) {
    if (found && found->ai_canonname) fqdn = found->ai_canonname;
    freeaddrinfo(found);
  }
  if (fqdn.find('.') != std::string::npos) return fqdn;
  hints = {};
  hints.ai_family = AF_INET;
  std::string ip = "127.0.0.1";
  if (getaddrinfo(host, nullptr, &hints, &found) == 0) {
    char buf[INET_ADDRSTRLEN];
    if (found && inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, buf, sizeof buf))
      ip = buf;
    freeaddrinfo(found);
  }
  return "[" + ip + "]";
}

std::string url_path_escape(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_')
      out += char(c);
    else
      out += {'%', hex[c >> 4], hex[c & 15]};
  }
  return out;
}

struct Upload {
  std::string data;
  size_t pos = 0;
  bool need_auth = false;
  // Capabilities of the latest EHLO answer (the one after STARTTLS counts).
  bool auth_offered = false;
  bool refused_for_auth = false;
};

// Sees the protocol lines only to learn whether the server offers AUTH; nothing is kept or
// written anywhere, so the login lines (which carry the password) go no further.
int watch_protocol(CURL*, curl_infotype type, char* data, size_t size, void* userp) {
  auto* up = static_cast<Upload*>(userp);
  std::string_view line(data, size);
  if (type == CURLINFO_HEADER_OUT && line.size() >= 4 && core::iequals_ascii(line.substr(0, 4), "EHLO"))
    up->auth_offered = false;
  if (type == CURLINFO_HEADER_IN && line.size() >= 8 && (line.substr(0, 4) == "250-" || line.substr(0, 4) == "250 ") &&
      core::iequals_ascii(line.substr(4, 4), "AUTH"))
    up->auth_offered = true;
  return 0;
}

// Refuses to hand over the message when a login was asked for but the server offered none:
// the mail must not go out unauthenticated.
size_t read_message(char* buffer, size_t size, size_t nitems, void* userp) {
  auto* up = static_cast<Upload*>(userp);
  if (up->need_auth && !up->auth_offered) {
    up->refused_for_auth = true;
    return CURL_READFUNC_ABORT;
  }
  size_t n = std::min(size * nitems, up->data.size() - up->pos);
  std::memcpy(buffer, up->data.data() + up->pos, n);
  up->pos += n;
  return n;
}

}  // namespace

std::string _send_smtp(const Settings& cfg, const std::string& subject, const std::string& to, const std::string& cc,
                       const std::string&, const std::string& body, const std::vector<StoredFile>& files) {
  std::string server = core::trim(cfg["smtp_server"]);
  if (server.empty()) throw SmtpError(NO_SERVER);
  long port = 25;
  if (auto p = core::parse_int(core::trim(cfg["smtp_port"]))) port = long(*p);
  std::string security = core::to_lower(core::trim(cfg["smtp_security"]));
  bool implicit_tls = security == "ssl" || security == "smtps";
  bool starttls = security == "starttls" || security == "tls";
  std::string user = core::trim(cfg["smtp_user"]);

  std::string from = core::trim(cfg["mail_from"]);
  if (from.empty()) from = user;
  if (from.empty()) from = to;
  auto senders = address_specs(from);
  if (senders.empty()) throw SmtpError("差出人のアドレスが読めません: " + from);
  auto recipients = address_specs(to);
  for (auto& a : address_specs(cc)) recipients.push_back(a);
  if (recipients.empty()) throw SmtpError("宛先のアドレスが読めません: " + to);

  Upload upload;
  upload.data = build_message({subject, from, to, cc, false}, body, files);
  upload.need_auth = !user.empty();

  char errors[CURL_ERROR_SIZE];
  CurlHandle handle = new_curl(errors);
  CURL* c = handle.get();
  std::string host = server.find(':') != std::string::npos && server.front() != '[' ? "[" + server + "]" : server;
  std::string url = std::string(implicit_tls ? "smtps://" : "smtp://") + host + ":" + std::to_string(port) + "/" +
                    url_path_escape(ehlo_name());
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_USE_SSL, long(starttls || implicit_tls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, TIMEOUT_S);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, TIMEOUT_S);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, TIMEOUT_S);
  if (!user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, cfg["smtp_password"].c_str());
  }
  std::string envelope_from = "<" + senders.front() + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, envelope_from.c_str());
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> rcpt(nullptr, curl_slist_free_all);
  for (const auto& r : recipients) {
    curl_slist* next = curl_slist_append(rcpt.get(), ("<" + r + ">").c_str());
    if (!next) throw SmtpError("宛先を準備できません");
    rcpt.release();
    rcpt.reset(next);
  }
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  // Spelled with three Ls in libcurl 7.x; the later spelling is only an alias of it.
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, read_message);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.data.size()));
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, watch_protocol);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &upload);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);

  CURLcode rc = curl_easy_perform(c);
  // Cleaning the handle up ends the session with QUIT.
  handle.reset();
  if (upload.refused_for_auth) throw SmtpError(NO_AUTH);
  if (rc != CURLE_OK) throw SmtpError(curl_failure(rc, errors));
  return "メールを送信しました（" + to + "）";
}

}  // namespace feedback

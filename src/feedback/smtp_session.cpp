#include "feedback/smtp_session.h"

#include "feedback/mail.h"

#include "core/fill.h"
#include "core/text.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <sstream>

namespace feedback {
namespace {

inline constexpr const char* TIMED_OUT = "サーバの応答が %d 秒のうちに終わりません";
inline constexpr const char* TOO_LONG = "サーバの応答が長すぎます（%d 行、%d バイトまで）";
inline constexpr const char* DROPPED = "サーバが接続を切りました";

long whole_seconds(std::chrono::milliseconds ms) { return long((ms.count() + 999) / 1000); }

std::string too_long(const SmtpLimits& limits) {
  return core::fill(TOO_LONG, {std::to_string(limits.reply_lines), std::to_string(limits.reply_bytes)});
}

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

std::string without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return std::string(line);
}

// Doubles a "." that starts a line, so that no line of the message reads as its end.
std::string dot_stuffed(const std::string& message) {
  std::string out;
  out.reserve(message.size() + message.size() / 64 + 5);
  bool line_start = true;
  for (char c : message) {
    if (line_start && c == '.') out += '.';
    out += c;
    line_start = c == '\n';
  }
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  return out + ".\r\n";
}

}  // namespace

// Sees libcurl's protocol lines only while it greets the server, to keep the EHLO answer;
// no credentials are on this connection then, and nothing is written anywhere.
int SmtpSession::watch_ehlo(CURL*, curl_infotype type, char* data, size_t size, void* self) {
  auto* s = static_cast<SmtpSession*>(self);
  std::string_view line(data, size);
  if (type == CURLINFO_HEADER_OUT && line.size() >= 4 && core::iequals_ascii(line.substr(0, 4), "EHLO")) {
    s->ehlo_lines_.clear();
    s->ehlo_bytes_ = 0;
    s->in_ehlo_ = true;
  } else if (type == CURLINFO_HEADER_IN && s->in_ehlo_ && line.size() >= 4 && line.substr(0, 3) == "250") {
    // libcurl reads the answer whatever its length; only what fits the limits is kept.
    s->ehlo_bytes_ += size;
    s->ehlo_too_long_ = s->ehlo_too_long_ || s->ehlo_lines_.size() >= s->limits_.reply_lines ||
                        s->ehlo_bytes_ > s->limits_.reply_bytes;
    if (!s->ehlo_too_long_) s->ehlo_lines_.push_back(without_line_end(line.substr(4)));
    if (line[3] != '-') s->in_ehlo_ = false;
  }
  return 0;
}

SmtpSession::SmtpSession(const std::string& server, long port, SmtpSecurity security, SmtpLimits limits)
    : limits_(limits), curl_(new_curl(errors_)) {
  CURL* c = curl_.get();
  std::string host = server.find(':') != std::string::npos && server.front() != '[' ? "[" + server + "]" : server;
  std::string url = std::string(security == SmtpSecurity::tls ? "smtps://" : "smtp://") + host + ":" +
                    std::to_string(port) + "/" + url_path_escape(ehlo_name());
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_USE_SSL, long(security == SmtpSecurity::none ? CURLUSESSL_NONE : CURLUSESSL_ALL));
  // libcurl counts the connection with the greeting and EHLO as one span.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(limits_.deadline.count()));
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, whole_seconds(limits_.deadline));
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, watch_ehlo);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, this);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  CURLcode rc = curl_easy_perform(c);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
  if (rc != CURLE_OK) throw SmtpError(curl_failure(rc, errors_));
  if (ehlo_too_long_) throw SmtpError(too_long(limits_));
  if (curl_easy_getinfo(c, CURLINFO_ACTIVESOCKET, &socket_) != CURLE_OK || socket_ == CURL_SOCKET_BAD)
    throw SmtpError(DROPPED);
}

SmtpSession::~SmtpSession() {
  if (broken_) return;
  try {
    command("QUIT");
  } catch (const SmtpError&) {
    // The message went out or the send failed already; the server's farewell changes neither.
  }
}

std::vector<std::string> SmtpSession::auth_mechanisms() const {
  // The first line names the server; some older servers write "AUTH=LOGIN PLAIN".
  for (size_t i = 1; i < ehlo_lines_.size(); ++i) {
    const std::string& line = ehlo_lines_[i];
    if (line.size() < 4 || !core::iequals_ascii(line.substr(0, 4), "AUTH") ||
        (line.size() > 4 && line[4] != ' ' && line[4] != '='))
      continue;
    std::vector<std::string> mechanisms;
    std::istringstream words(line.size() > 5 ? line.substr(5) : "");
    for (std::string word; words >> word;) {
      for (char& ch : word) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      mechanisms.push_back(word);
    }
    return mechanisms;
  }
  return {};
}

SmtpReply SmtpSession::command(const std::string& line) {
  // A line end inside a command would let the rest pass for a command of its own.
  if (line.find_first_of("\r\n") != std::string::npos) throw SmtpError("コマンドに改行が含まれています");
  start_clock();
  write(line + "\r\n");
  return read_reply();
}

SmtpReply SmtpSession::data(const std::string& message) {
  start_clock();
  write(dot_stuffed(message));
  return read_reply();
}

void SmtpSession::fail(const std::string& what) {
  broken_ = true;
  throw SmtpError(what);
}

// One deadline for sending a command and reading its whole reply, so that a server which
// answers a byte at a time cannot hold the send open.
void SmtpSession::start_clock() { deadline_ = std::chrono::steady_clock::now() + limits_.deadline; }

void SmtpSession::wait(short events) {
  pollfd p{socket_, events, 0};
  int n;
  do {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    n = left.count() > 0 ? ::poll(&p, 1, int(left.count())) : 0;
  } while (n < 0 && errno == EINTR);
  if (n == 0) fail(core::fill(TIMED_OUT, {std::to_string(whole_seconds(limits_.deadline))}));
  if (n < 0) fail(DROPPED);
}

void SmtpSession::write(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t sent = 0;
    CURLcode rc = curl_easy_send(curl_.get(), bytes.data(), bytes.size(), &sent);
    if (rc == CURLE_AGAIN) {
      wait(POLLOUT);
      continue;
    }
    if (rc != CURLE_OK) fail(curl_failure(rc, errors_));
    bytes.remove_prefix(sent);
  }
}

// Reads until a reply's last line ("250 OK" after any "250-..." lines), within the limits
// for the whole reply. Whatever libcurl has already taken in is asked for before waiting on
// the socket, so TLS data it holds is never waited for in vain.
SmtpReply SmtpSession::read_reply() {
  SmtpReply reply;
  size_t lines = 0, bytes = 0;
  for (;;) {
    size_t end;
    while ((end = pending_.find('\n')) == std::string::npos) {
      if (bytes + pending_.size() > limits_.reply_bytes) fail(too_long(limits_));
      char buf[4096];
      size_t got = 0;
      CURLcode rc = curl_easy_recv(curl_.get(), buf, sizeof buf, &got);
      if (rc == CURLE_AGAIN) {
        wait(POLLIN);
        continue;
      }
      if (rc != CURLE_OK) fail(curl_failure(rc, errors_));
      if (got == 0) fail(DROPPED);
      pending_.append(buf, got);
    }
    bytes += end + 1;
    if (++lines > limits_.reply_lines || bytes > limits_.reply_bytes) fail(too_long(limits_));
    const std::string line = without_line_end(std::string_view(pending_).substr(0, end));
    pending_.erase(0, end + 1);
    if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) || !std::isdigit(static_cast<unsigned char>(line[2])) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
      fail("サーバの応答が読めません: " + line);
    if (line.size() > 4) reply.text += (reply.text.empty() ? "" : " ") + line.substr(4);
    if (line.size() == 3 || line[3] == ' ') {
      reply.code = std::stoi(line.substr(0, 3));
      return reply;
    }
  }
}

}  // namespace feedback

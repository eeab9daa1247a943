// One SMTP connection. libcurl connects, secures it (TLS from the first byte or STARTTLS, the
// certificate checked) and greets the server with EHLO; the commands after that are written
// here, because libcurl drops a connection whose login was refused without QUIT and tries
// only one login mechanism per connection.
#pragma once

#include "feedback/curl_easy.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace feedback {

enum class SmtpSecurity { none, starttls, tls };

// What a server may take for one command: the whole reply (connecting and the greeting count as
// one), and how much of it it may send.
struct SmtpLimits {
  std::chrono::milliseconds deadline{30'000};
  size_t reply_lines = 100;
  size_t reply_bytes = 64 * 1024;
};

struct SmtpReply {
  int code = 0;
  std::string text;  // the reply's lines without their codes, joined by blanks

  std::string to_string() const { return std::to_string(code) + (text.empty() ? "" : " " + text); }
};

class SmtpSession {
 public:
  // Connects and greets; throws SmtpError with libcurl's words when that fails.
  SmtpSession(const std::string& server, long port, SmtpSecurity security, SmtpLimits limits = {});
  // Ends with QUIT unless the connection broke; a failing QUIT is ignored.
  ~SmtpSession();
  SmtpSession(const SmtpSession&) = delete;
  SmtpSession& operator=(const SmtpSession&) = delete;

  // The mechanisms the server's latest EHLO answer offers after AUTH, in upper case.
  std::vector<std::string> auth_mechanisms() const;

  // Sends one command line and reads the reply. Throws SmtpError when the connection fails,
  // the reply is not complete within the deadline, is longer than the limits or is no SMTP
  // reply; a refusal is a reply like any other.
  SmtpReply command(const std::string& line);
  // Sends a message after DATA's go-ahead: lines starting with "." doubled, ended by ".".
  SmtpReply data(const std::string& message);

 private:
  static int watch_ehlo(CURL*, curl_infotype type, char* data, size_t size, void* self);
  [[noreturn]] void fail(const std::string& what);
  void start_clock();
  void wait(short events);
  void write(std::string_view bytes);
  SmtpReply read_reply();

  const SmtpLimits limits_;
  std::chrono::steady_clock::time_point deadline_;
  char errors_[CURL_ERROR_SIZE];
  CurlHandle curl_;
  curl_socket_t socket_ = CURL_SOCKET_BAD;
  std::vector<std::string> ehlo_lines_;  // of the latest EHLO answer, without their codes
  size_t ehlo_bytes_ = 0;
  bool in_ehlo_ = false;
  bool ehlo_too_long_ = false;
  std::string pending_;  // received bytes not yet read as reply lines
  bool broken_ = false;
};

}  // namespace feedback

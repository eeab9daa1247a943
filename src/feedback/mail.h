// The mail channel: a draft in the user's mail program, a draft file, or SMTP.
#pragma once

#include "feedback/archive.h"
#include "feedback/form.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace feedback {

// The outcome of one channel, as the page sees it.
struct ChannelResult {
  bool ok = false;
  std::string message;
  json to_json() const { return json{{"ok", ok}, {"message", message}}; }
};

// Failures of the draft file and its opening.
struct DraftError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Failures of the SMTP send: settings, network, TLS, login, refusals.
struct SmtpError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr const char* DRAFT_FILE = "問合せ.eml";

// subject: absent or empty -> built from the payload; body: absent -> built from the payload.
ChannelResult send_mail(const json& payload, const Settings& cfg, const std::optional<std::string>& subject = {},
                        const std::optional<std::string>& body = {}, const std::vector<StoredFile>& files = {},
                        const std::string& folder = "");

// A new message in the user's mail program (xdg-email); throws when that is not possible.
std::string _send_draft(const std::string& subject, const std::string& to, const std::string& cc,
                        const std::string& body, const std::vector<StoredFile>& files);
std::string _send_eml(const std::string& subject, const std::string& to, const std::string& cc,
                      const std::string& sender, const std::string& body, const std::vector<StoredFile>& files,
                      const std::string& folder, const Settings& cfg);
// "" when the desktop's own handler opened the file, "xdg-open 経由" when the xdg-open
// fall-back did; throws DraftError when neither could.
std::string _shell_open(const std::string& path);
// The file name of the program the desktop opens files of this MIME type with, or "".
std::string _assoc_exe(const std::string& mime_type);
std::string _send_smtp(const Settings& cfg, const std::string& subject, const std::string& to, const std::string& cc,
                       const std::string& sender, const std::string& body, const std::vector<StoredFile>& files);

}  // namespace feedback

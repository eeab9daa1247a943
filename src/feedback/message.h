// The report as an Internet message (draft file and SMTP), written with GMime.
#pragma once

#include "feedback/archive.h"

#include <string>
#include <vector>

namespace feedback {

struct MessageHeaders {
  std::string subject;
  std::string from;  // left out when empty
  std::string to;
  std::string cc;       // left out when empty
  bool unsent = false;  // "X-Unsent: 1": mail programs open the file as a draft to edit
};

// CR LF line ends, folded headers, RFC 2047 words for non-ASCII header text; a single
// text/plain part, or multipart/mixed with one base64 part per readable stored file.
std::string build_message(const MessageHeaders& headers, const std::string& body, const std::vector<StoredFile>& files);

// The draft file's bytes.
std::string _eml_bytes(const std::string& subject, const std::string& to, const std::string& cc,
                       const std::string& sender, const std::string& body, const std::vector<StoredFile>& files);

// "7bit", "8bit", "quoted-printable" or "base64" for the text part.
std::string text_encoding_for(const std::string& body);

// The bare addresses of an RFC 5322 address list ("A <a@x>, b@y" -> a@x, b@y), groups opened.
std::vector<std::string> address_specs(const std::string& list);

}  // namespace feedback

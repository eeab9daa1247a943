// The SMTP login: CRAM-MD5, then PLAIN, then LOGIN, among the mechanisms the server offers,
// each tried after the one before was refused.
#pragma once

#include "feedback/smtp_session.h"

#include <string>

namespace feedback {

// Throws SmtpError when the server offers no login, none of the three, or refuses all of
// those it offers. The password goes to the server only, never into a message.
void smtp_login(SmtpSession& session, const std::string& user, const std::string& password);

// `text` with the password, and the encoded login answers that carry it, replaced by "****":
// a server may echo what it was sent in a refusal, which we show and log.
std::string without_password(std::string text, const std::string& user, const std::string& password);

}  // namespace feedback

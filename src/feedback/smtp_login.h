// The SMTP login: CRAM-MD5, then PLAIN, then LOGIN, among the mechanisms the server offers,
// each tried after the one before was refused.
#pragma once

#include "feedback/smtp_session.h"

#include <string>

namespace feedback {

// Throws SmtpError when the server offers no login, none of the three, or refuses all of
// those it offers. The password goes to the server only, never into a message.
void smtp_login(SmtpSession& session, const std::string& user, const std::string& password);

}  // namespace feedback

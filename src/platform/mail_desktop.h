// The desktop's mail services: a new message in the user's mail program (xdg-email), and
// opening a message file with the program the desktop associates with it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct MailDraft {
  std::string to;
  std::string cc;
  std::string subject;
  std::string body;
  std::vector<std::filesystem::path> attachments;
};

// Opens a new message in the user's mail program through xdg-email, arguments passed one by
// one (never through a shell). Waits up to `wait` for xdg-email: an exit status other than 0
// fails; a mail program that is still starting after the wait counts as opened.
// Throws std::runtime_error on failure.
void compose_mail(const MailDraft& draft, std::chrono::seconds wait);

// GIO's default application for the file's type. Returns false with the reason in `why`
// when the desktop has none or it could not be started.
bool open_with_default_app(const std::filesystem::path& file, std::string& why);

// Starts xdg-open on the file without waiting. Throws std::runtime_error when it cannot start.
void start_xdg_open(const std::filesystem::path& file);

// The executable's file name of GIO's default application for a MIME type; empty when none.
std::string default_app_name(const std::string& mime_type);

}  // namespace platform

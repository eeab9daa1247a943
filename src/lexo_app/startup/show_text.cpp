/*
 * Brings texts to the user through two channels, tried in opposite orders. Ordinary text goes to
 * standard output first and to a message box second; a start-up failure is logged, then shown in a
 * box, with standard output as the last resort.
 */
#include "lexo_app/startup/show_text.h"

#include "lexo_app/settings/config.h"
#include "lexo_app/settings/log.h"
#include "platform/message_box.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace lexo {

namespace {

constexpr const char* STARTUP_FAILED_LOG = "起動できませんでした\n";
constexpr const char* STARTUP_FAILED_BOX = "起動できませんでした。\n\n";

bool write_stdout(const std::string& text) {
  if (::fcntl(STDOUT_FILENO, F_GETFD) == -1) return false;
  const std::string line = text + "\n";
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) return false;
  // fwrite may only have filled the buffer; a failed write, as on a full disk, can first show
  // here.
  return std::fflush(stdout) == 0;
}

}  // namespace

void show_text(const std::string& text) {
  try {
    if (write_stdout(text)) return;
    platform::message_box(text, APP_TITLE, platform::BoxIcon::information);
  } catch (...) {
    // Nothing is left to tell the user with.
  }
}

void report_startup_failure(const std::string& detail) {
  log_write(STARTUP_FAILED_LOG + detail);
  bool shown = false;
  try {
    shown = platform::message_box(STARTUP_FAILED_BOX + detail, APP_TITLE, platform::BoxIcon::error);
  } catch (...) {
  }
  if (!shown) write_stdout(detail);
}

}  // namespace lexo

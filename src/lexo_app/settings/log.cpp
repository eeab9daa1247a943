#include "lexo_app/settings/log.h"

#include "core/clock.h"
#include "core/text.h"
#include "lexo_app/settings/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace lexo {

void log_write(std::string_view text) {
  try {
    if (!conf_bool("log")) return;
    auto dir = log_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return;
    std::string entry = core::now_iso() + "\t" + core::replace_all(core::normalize_newlines(text), "\n", "\r\n") +
                        "\r\n";
    // One append of the whole entry to a freshly opened file: entries of overlapping calls never split.
    int fd = ::open(log_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t n = ::write(fd, entry.data(), entry.size());
    (void)n;
    ::close(fd);
  } catch (...) {
    // The log only helps; losing an entry must never stop the work it describes.
  }
}

}  // namespace lexo

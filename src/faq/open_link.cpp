/*
 * Turns a link into a desktop launch or a JSON refusal. A link that starts with http, https or
 * mailto is launched as it stands. Whatever else comes in is read as a local path, resolved to its
 * real location, tested for being a program, shown to the user and only then opened. Exceptions
 * thrown on the way become a message in the result.
 */
#include "faq/open_link.h"

#include "core/fill.h"
#include "core/paths.h"
#include "core/text.h"
#include "faq/sources.h"
#include "platform/launch.h"

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace faq {

namespace {

constexpr const char* MSG_LINK_EMPTY = "リンクが空です";
constexpr const char* MSG_NOT_A_LINK = "開けるリンクではありません: %s";
constexpr const char* MSG_CANNOT_OPEN = "開けません: %s";
constexpr const char* MSG_PROGRAM = "プログラムとして動くファイルは開きません: %s";
constexpr const char* MSG_NO_WINDOW = "開いてよいか確かめる窓を出せないため開きません: %s";
constexpr const char* ASK_TITLE = "リンクを開く";
constexpr const char* ASK_FILE = "次のファイルを開きますか？\n\n%s";
constexpr const char* ASK_FOLDER = "次のフォルダを開きますか？\n\n%s";

bool starts_with_lower(const std::string& lower, const char* prefix) { return lower.rfind(prefix, 0) == 0; }

// Files that the desktop runs instead of showing, whatever their permission bits say.
bool runs_when_opened(const fs::path& file) {
  const std::string ext = core::to_lower(file.extension().string());
  for (const char* e : {".desktop", ".exe", ".msi", ".bat", ".cmd", ".com", ".scr", ".jar", ".appimage", ".sh", ".run"})
    if (ext == e) return true;
  return false;
}

// Takes both names because a link and its target can differ: notes.txt may be a symlink to run.sh,
// and either ending is enough to refuse. A failed stat counts as a program, so a file that cannot
// be inspected is not opened.
bool is_program(const fs::path& link, const fs::path& real) {
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return true;
  // Must come before the mode test: on a folder the execute bits mean permission to enter, so an
  // ordinary folder would be refused.
  if (S_ISDIR(st.st_mode)) return false;
  return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 || runs_when_opened(link) || runs_when_opened(real);
}

}  // namespace

json open_link(const std::string& url, host::Window* window) {
  const std::string link = core::trim(url);
  if (link.empty()) return {{"ok", false}, {"message", MSG_LINK_EMPTY}};
  const std::string lower = core::to_lower(link);
  const json not_a_link = {{"ok", false}, {"message", core::fill(MSG_NOT_A_LINK, {core::first_chars(link, 80)})}};
  try {
    if (starts_with_lower(lower, "http://") || starts_with_lower(lower, "https://") ||
        starts_with_lower(lower, "mailto:")) {
      platform::open_uri(link);
      return {{"ok", true}};
    }
    const fs::path local = starts_with_lower(lower, "file:") ? fs::path(path_from_url(link))
                                                             : fs::path(core::expand_user_and_vars(link));
    std::error_code ec;
    const fs::path real = fs::canonical(fs::absolute(local, ec), ec);
    if (ec || local.empty()) return not_a_link;
    if (is_program(local, real)) return {{"ok", false}, {"message", core::fill(MSG_PROGRAM, {real.string()})}};
    if (!window) return {{"ok", false}, {"message", core::fill(MSG_NO_WINDOW, {real.string()})}};
    const bool folder = fs::is_directory(real, ec);
    if (!window->confirm(ASK_TITLE, core::fill(folder ? ASK_FOLDER : ASK_FILE, {real.string()})))
      return {{"ok", false}, {"canceled", true}};
    platform::open_path(real);
    return {{"ok", true}};
  } catch (const std::exception& e) {
    return {{"ok", false}, {"message", core::fill(MSG_CANNOT_OPEN, {e.what()})}};
  }
}

}  // namespace faq

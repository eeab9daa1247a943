/*
 * Copies the packaged application tree into a folder of the user's choice, or takes it out again,
 * reporting each stage through the say callback. Both directions follow one traversal of the
 * payload, so the payload is also the list of what an uninstall may delete. Installing goes in a
 * fixed order: folder and permissions, running-program check, removal of the old program folder,
 * copy, tightening of the user's files, then icons and shortcuts. Uninstalling takes away the
 * shortcuts first, then icons and files, and last the folders left empty. Failures that make going
 * on pointless leave as InstallError; lesser ones become a message or a lower count.
 */
#include "installer/install.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/paths.h"
#include "core/text.h"
#include "core/yes_no.h"
#include "core/fill.h"
#include "installer/in_use.h"
#include "installer/private_files.h"
#include "installer/shortcuts.h"

namespace fs = std::filesystem;

namespace installer {

namespace {

// core::fill puts values into the slots in order. They are passed as strings, so a %d slot
// receives a std::to_string result. A changed text needs the same slots in the same order as the
// values at its call.
constexpr const char* MSG_NO_PAYLOAD =
    "インストール対象（payload）が見つかりません。\nscripts/package でインストーラを作り直してください。";
constexpr const char* MSG_TARGET = "インストール先: %s";
constexpr const char* MSG_RUNNING_INSTALL =
    "%s が起動しています。\n先にアプリを終了してから、もう一度インストールしてください。\n"
    "（タスクバーに隠れていることがあります。見当たらないときはシステムモニターで %s を終了してください）";
constexpr const char* MSG_OLD_REMOVED = "前の版のプログラム（_internal）を片づけました";
constexpr const char* MSG_OLD_NOT_REMOVED = "前の版を片づけられませんでした（上書きで続けます）: %s";
constexpr const char* MSG_KEPT = "既存を残す: %s （配布時のものは %s.配布時）";
constexpr const char* MSG_COPIED = "ファイルを %d 個コピーしました（既存を残したもの %d 個）";
constexpr const char* MSG_KEPT_LIST = "残した設定・記録: %s";
constexpr const char* MSG_KEPT_NOTE =
    "※ 送り先や動きを変えたいときは、入れた先の ini を直してください。ソース側を直して入れ直しても、ここは変わりません。";
constexpr const char* MSG_DESKTOP = "デスクトップにショートカット: %s";
constexpr const char* MSG_STARTMENU = "スタートメニューに登録: %s";
constexpr const char* MSG_AUTOSTART = "ログイン時の自動起動: %s";
constexpr const char* MSG_AUTOSTART_REMOVED = "自動起動の登録を解除しました";
constexpr const char* MSG_ICON_FAILED = "アイコンを登録できませんでした: %s";
constexpr const char* MSG_NOT_PRIVATE = "本人だけが読めるようにできなかったファイルがあります: %s";
constexpr const char* MSG_DONE = "完了しました。";

constexpr const char* MSG_NOT_INSTALLED = "その場所には入っていないようです: %s";
constexpr const char* MSG_RUNNING_UNINSTALL =
    "%s が起動しています。\n先にアプリを終了してから、もう一度お試しください。";
constexpr const char* MSG_SHORTCUT_REMOVED = "%sの登録を消しました";
constexpr const char* MSG_SHORTCUT_NOT_REMOVED = "%sの登録を消せませんでした";
constexpr const char* MSG_FILES_REMOVED = "プログラムのファイルを %d 個消しました";
constexpr const char* MSG_USER_FILES_KEPT = "設定と記録は残しました（%s）";
constexpr const char* MSG_FOLDER_REMOVED = "空になったので、フォルダも消しました: %s";
constexpr const char* MSG_FOLDER_KEPT = "記録と設定が残っているので、フォルダは残しました: %s";

// Appended to the whole file name, so a.ini becomes a.ini.配布時. MSG_KEPT spells the suffix out as
// well; the two have to change together.
constexpr const char* DIST_COPY_SUFFIX = ".配布時";
constexpr const char* INTERNAL = "_internal";

// Visits the payload top-down, folder by folder in name order: dir(relative) then
// file(relative) for each file in it, then its sub-folders.
template <class OnDir, class OnFile>
void walk(const fs::path& root, const fs::path& rel, OnDir on_dir, OnFile on_file) {
  // The folder is announced before its entries are read, so an installing visitor can create the
  // target folder before the first file for it arrives.
  on_dir(rel);
  // The listing is taken completely before any entry is visited, which allows sorting it; a
  // directory iterator promises no order.
  std::vector<fs::directory_entry> entries(fs::directory_iterator(root / rel), fs::directory_iterator());
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  // is_directory follows links, so a link to a folder is not reported as a file here, and the loop
  // below does not enter it either. Such a link is passed over entirely.
  for (const auto& e : entries)
    if (!e.is_directory()) on_file(rel / e.path().filename());
  // The visitors are copied into each recursion. Counters therefore have to be captured by
  // reference, as both callers do, or the counts from sub-folders would be lost.
  for (const auto& e : entries)
    if (e.is_directory() && !e.is_symlink()) walk(root, rel / e.path().filename(), on_dir, on_file);
}

bool is_protected(const std::string& name, bool any_case) {
  return std::any_of(PROTECTED.begin(), PROTECTED.end(),
                     [&](const std::string& p) { return any_case ? core::iequals_ascii(p, name) : p == name; });
}

// Null means that the file has no sections to merge. Otherwise the pointer leads into the
// INI_MERGE_SECTIONS table itself and is not the caller's to free.
const std::vector<std::string>* merge_sections_of(const std::string& name) {
  for (const auto& [file, sections] : INI_MERGE_SECTIONS)
    if (file == name) return &sections;
  return nullptr;
}

// The fallback is text and goes through the same switch_on as a given value. It applies only when
// the key is absent, not when its value is empty.
bool opt_true(const Settings& opts, const std::string& key, const char* fallback) {
  auto it = opts.find(key);
  return core::switch_on(it == opts.end() ? fallback : it->second);
}

// The time is set last because writing the content gives the target a fresh one. Each call throws
// on failure, which ends the copy loop in do_install.
void copy_with_times(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::status(from).permissions());
  fs::last_write_time(to, fs::last_write_time(from));
}

// Writing and removing both build the path here, so a later uninstall or a switched-off autostart
// finds exactly the file an install wrote.
fs::path shortcut_in(const std::string& folder) { return fs::path(folder) / (std::string(APP_NAME) + SHORTCUT_EXT); }

// The icon's renderings, as the payload's theme folder lists them (relative paths).
std::vector<fs::path> icon_files(const fs::path& payload) {
  std::vector<fs::path> files;
  std::error_code ec;
  const fs::path theme = payload / ICON_THEME_IN_TREE;
  // A missing theme folder or a read error ends the loop through ec, and the caller gets the files
  // found so far, possibly none.
  for (fs::recursive_directory_iterator it(theme, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(fs::relative(it->path(), theme));
  return files;
}

// Puts the icon into the user's icon theme, where desktops look up the shortcuts' Icon name.
void install_icons(const fs::path& payload, const Say& say) {
  const fs::path theme = special_folder("Icons");
  const std::vector<fs::path> files = icon_files(payload);
  if (theme.empty() || files.empty()) return;
  // One failure ends the icon copying with a single message. The error is not passed on, so the
  // install still goes on to its shortcuts.
  try {
    for (const auto& rel : files) {
      fs::create_directories((theme / rel).parent_path());
      fs::copy_file(payload / ICON_THEME_IN_TREE / rel, theme / rel, fs::copy_options::overwrite_existing);
    }
    // Icon caches are checked against the theme folder's time.
    fs::last_write_time(theme, fs::file_time_type::clock::now());
  } catch (const fs::filesystem_error& e) {
    say(core::fill(MSG_ICON_FAILED, {e.code().message()}));
  }
}

// Takes the icon out of the user's icon theme again, with the folders that only it used.
void uninstall_icons(const fs::path& payload) {
  const fs::path theme = special_folder("Icons");
  if (theme.empty()) return;
  for (const auto& rel : icon_files(payload)) {
    std::error_code ec;
    // False covers both a file that was not there and one that could not be removed; its folders
    // are then left alone.
    if (!fs::remove(theme / rel, ec)) continue;
    // Climbs from the removed file's folder while the folders are empty: for a/b/x.png it tries
    // a/b, then a. It stops at the first folder with other content, and at the theme folder at the
    // latest.
    for (fs::path dir = (theme / rel).parent_path(); dir != theme && fs::is_empty(dir, ec) && !ec;
         dir = dir.parent_path())
      fs::remove(dir, ec);
  }
}

void write_shortcuts(const fs::path& exe, const fs::path& dir, const Settings& opts, const Say& say) {
  // An unknown special folder counts as a failed shortcut, so the user sees the "could not"
  // wording instead of silence.
  auto make = [&](const char* folder) {
    std::string where = special_folder(folder);
    return !where.empty() && make_shortcut(shortcut_in(where), exe, dir, ICON_NAME);
  };
  if (opt_true(opts, "desktop_shortcut", "true"))
    say(core::fill(MSG_DESKTOP, {make("Desktop") ? "作成しました" : "作成できませんでした"}));
  if (opt_true(opts, "startmenu_shortcut", "true"))
    say(core::fill(MSG_STARTMENU, {make("Programs") ? "しました" : "できませんでした"}));
  // Unlike the other two shortcuts, a switched-off autostart also deletes the entry an earlier
  // install may have left; otherwise the program would keep starting at login. The message appears
  // only if an entry was really removed.
  if (opt_true(opts, "autostart", "false")) {
    say(core::fill(MSG_AUTOSTART, {make("Startup") ? "登録しました" : "登録できませんでした"}));
  } else if (std::string startup = special_folder("Startup"); !startup.empty()) {
    std::error_code ec;
    fs::path lnk = shortcut_in(startup);
    if (fs::exists(lnk, ec) && fs::remove(lnk, ec)) say(MSG_AUTOSTART_REMOVED);
  }
}

// Removes every empty folder below dir, deepest first; dir itself stays.
void remove_empty_folders(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Linked folders are skipped, so the recursion cannot leave the installed tree.
    if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
    // Going down first lets a chain collapse: with a/b/c and no files, c goes, then b is empty,
    // then a.
    remove_empty_folders(it->path());
    std::error_code rm;
    if (fs::is_empty(it->path(), rm) && !rm) fs::remove(it->path(), rm);
  }
}

}  // namespace

std::string clean_folder_text(const std::string& dst) {
  std::string s = core::trim(core::expand_user_and_vars(dst));
  // Blanks go before quotes, so blanks inside the quotes stay. For "/opt/x" with its quotes, first
  // is 1 and last is 6, giving the 6 characters /opt/x. Text made of quotes alone, or nothing,
  // yields an empty string.
  size_t first = s.find_first_not_of('"');
  if (first == std::string::npos) return "";
  size_t last = s.find_last_not_of('"');
  return s.substr(first, last - first + 1);
}

fs::path do_install(const std::string& dst_text, const Settings& opts, const Say& say) {
  auto payload = payload_dir();
  if (!payload) throw InstallError(MSG_NO_PAYLOAD);
  const fs::path dst = clean_folder_text(dst_text);
  say(core::fill(MSG_TARGET, {dst.string()}));
  try {
    fs::create_directories(dst);
    // Settings with passwords and the records land here: the folder is the user's alone,
    // an existing one too.
    fs::permissions(dst, fs::perms::owner_all);
  } catch (const fs::filesystem_error& e) {
    throw InstallError(e.what());
  }
  const fs::path exe = dst / EXE_NAME;
  // Tested before the old program folder is deleted or a file overwritten, so a refusal leaves the
  // installed version complete.
  if (in_use(exe)) throw InstallError(core::fill(MSG_RUNNING_INSTALL, {APP_NAME, EXE_NAME}));

  std::error_code ec;
  // Files the new payload no longer carries would otherwise remain in this folder. A failed
  // removal is only reported, since the copy below overwrites what it needs.
  if (fs::is_directory(dst / INTERNAL, ec)) {
    fs::remove_all(dst / INTERNAL, ec);
    say(ec ? core::fill(MSG_OLD_NOT_REMOVED, {ec.message()}) : std::string(MSG_OLD_REMOVED));
  }

  const bool keep = opt_true(opts, "keep_settings", "true");
  int copied = 0;
  std::vector<std::string> kept;
  try {
    walk(
        *payload, {},
        [&](const fs::path& rel) {
          // Runs for the top folder too, where rel is empty; it exists by then, and creating it
          // again does no harm.
          fs::create_directories(dst / rel);
          // The program refuses modules from a folder others could write, whatever the umask.
          fs::permissions(dst / rel, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
        },
        [&](const fs::path& rel) {
          const fs::path src = *payload / rel, target = dst / rel;
          const std::string name = rel.filename().string();
          std::error_code exists_ec;
          // On a first install the target does not exist yet, so even a protected file is copied
          // normally. With keep_settings off, the existing one is overwritten.
          if (keep && is_protected(name, false) && fs::exists(target, exists_ec)) {
            fs::path dist_copy = target;
            dist_copy += DIST_COPY_SUFFIX;
            std::error_code copy_ec;
            fs::copy_file(src, dist_copy, fs::copy_options::overwrite_existing, copy_ec);
            say(core::fill(MSG_KEPT, {name, name}));
            kept.push_back(name);
            // The user's file stays in place; only names with an entry in the merge table are
            // handed on, with both versions and the sections concerned. The return then skips the
            // overwriting copy.
            if (auto sections = merge_sections_of(name)) merge_kept(src, target, *sections, say);
            return;
          }
          copy_with_times(src, target);
          ++copied;
        });
  } catch (const fs::filesystem_error& e) {
    // Nothing is rolled back: files copied so far stay. Callers need to handle only InstallError
    // for a failed copy.
    throw InstallError(e.what());
  }

  // Has to follow the copy, which gives targets the payload's permissions and would undo an
  // earlier tightening.
  const std::vector<std::string> not_private = make_user_files_private(dst);
  if (!not_private.empty()) say(core::fill(MSG_NOT_PRIVATE, {core::join(not_private, "、")}));

  // With 10 payload files of which 2 were kept, this reports 8 and 2; the shipped copies laid
  // beside kept files are not counted.
  say(core::fill(MSG_COPIED, {std::to_string(copied), std::to_string(kept.size())}));
  if (!kept.empty()) {
    say(core::fill(MSG_KEPT_LIST, {core::join(kept, "、")}));
    say(MSG_KEPT_NOTE);
  }
  install_icons(*payload, say);
  write_shortcuts(exe, dst, opts, say);
  say(MSG_DONE);
  return exe;
}

void do_uninstall(const std::string& dst_text, const Say& say) {
  const fs::path dst = clean_folder_text(dst_text);
  std::error_code ec;
  if (dst.empty() || !fs::is_directory(dst, ec)) throw InstallError(core::fill(MSG_NOT_INSTALLED, {dst.string()}));
  // Like the folder check above, this comes before the first removal, so a refused uninstall
  // changes nothing.
  if (in_use(dst / EXE_NAME)) throw InstallError(core::fill(MSG_RUNNING_UNINSTALL, {APP_NAME}));

  // The first text is the label shown to the user, the second the key for special_folder. The keys
  // must match those in write_shortcuts, or an entry would stay behind.
  const std::pair<const char*, const char*> shortcuts[] = {
      {"デスクトップ", "Desktop"}, {"スタートメニュー", "Programs"}, {"自動起動", "Startup"}};
  for (const auto& [label, folder] : shortcuts) {
    std::string where = special_folder(folder);
    if (where.empty()) continue;
    fs::path lnk = shortcut_in(where);
    if (!fs::exists(lnk, ec)) continue;
    say(core::fill(fs::remove(lnk, ec) ? MSG_SHORTCUT_REMOVED : MSG_SHORTCUT_NOT_REMOVED, {label}));
  }

  int removed = 0;
  bool any_kept = false;
  // Without a payload there is no list of what belongs to the program, so no program file is
  // deleted and the count stays 0.
  if (auto payload = payload_dir()) {
    uninstall_icons(*payload);
    try {
      walk(
          *payload, {}, [](const fs::path&) {},
          [&](const fs::path& rel) {
            if (is_protected(rel.filename().string(), true)) {
              any_kept = true;
              return;
            }
            std::error_code rm;
            // Only real deletions are counted; a file already gone or one that cannot be removed
            // is passed over. Names the payload does not hold, such as the user's own additions,
            // are never touched here.
            if (fs::is_regular_file(dst / rel, rm) && fs::remove(dst / rel, rm)) ++removed;
          });
    } catch (const fs::filesystem_error&) {
      // An unreadable payload folder leaves the rest as it is; the counts say what happened.
    }
  }
  say(core::fill(MSG_FILES_REMOVED, {std::to_string(removed)}));
  if (any_kept) say(core::fill(MSG_USER_FILES_KEPT, {core::join(PROTECTED, "、")}));

  remove_empty_folders(dst);
  // If emptiness cannot be determined, the folder counts as still in use and stays. If it is empty
  // but cannot be removed, neither message appears.
  if (!fs::is_empty(dst, ec) || ec)
    say(core::fill(MSG_FOLDER_KEPT, {dst.string()}));
  else if (fs::remove(dst, ec))
    say(core::fill(MSG_FOLDER_REMOVED, {dst.string()}));
}

}  // namespace installer

/*
 * Keeps a local copy of a feedback report: a time-stamped folder with the text and the pictures.
 * _store drives the work: it finds the archive through _save_dir, claims a folder, writes the
 * text, decodes and writes the images one by one, and lets _prune drop the oldest folders. Failed
 * writes and unreadable images become notes in the result, next to the list of files that were
 * written. _prune knows report folders by name alone, so it depends on the names _store builds.
 */
#include "feedback/archive.h"

#include "core/base64.h"
#include "core/clock.h"
#include "core/fill.h"
#include "core/paths.h"
#include "core/text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace feedback {
namespace {

namespace fs = std::filesystem;

inline constexpr const char* NOTE_NOT_KEPT = "控えを残せませんでした";
inline constexpr const char* NOTE_UNREADABLE = "画像 %s を読み取れませんでした";
inline constexpr const char* NOTE_TOO_BIG = "%s は大きすぎるので外しました";
inline constexpr const char* NOTE_TOTAL = "%s 以降は合計が大きすぎるので外しました";
inline constexpr const char* NOTE_NOT_WRITTEN = "%s を控えに置けませんでした";
inline constexpr const char* DEFAULT_KIND_PART = "報告";
inline constexpr const char* DEFAULT_IMAGE_NAME = "image.png";

bool reserved_char(char32_t c) {
  return c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
}

bool ascii_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

// Every run of characters for which `replace` holds becomes one "_".
template <typename Pred>
std::string replace_runs(std::string_view s, Pred replace) {
  std::string out;
  bool in_run = false;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t c = core::next_char(s, i);
    // next_char has moved i past the character, so start to i is its exact byte sequence. The test
    // sees both forms, and a kept character is copied byte for byte.
    if (replace(c, s.substr(start, i - start))) {
      if (!in_run) out += '_';
      in_run = true;
    } else {
      out.append(s.substr(start, i - start));
      in_run = false;
    }
  }
  return out;
}

std::string strip_chars(const std::string& s, std::string_view chars) {
  size_t b = s.find_first_not_of(chars);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(chars) - b + 1);
}

// The first rule keeps ASCII name characters only: "My App 2" gives "My_App_2". A name wholly in
// Japanese shrinks to "_" and then to nothing, so the second rule starts again from the original
// and replaces just reserved characters and line or tab breaks.
std::string folder_for_app(const std::string& app) {
  std::string rule1 = strip_chars(
      replace_runs(app, [](char32_t, std::string_view seq) { return seq.size() != 1 || !ascii_name_char(seq[0]); }),
      "_");
  if (!rule1.empty()) return rule1;
  std::string rule2 = strip_chars(
      replace_runs(
          app, [](char32_t c, std::string_view) { return reserved_char(c) || c == '\r' || c == '\n' || c == '\t'; }),
      " ._");
  return rule2.empty() ? "app" : rule2;
}

fs::path data_home() {
  // A variable that is set but empty counts as unset, and the next place is tried.
  for (const char* var : {"LOCALAPPDATA", "XDG_DATA_HOME"})
    if (const char* v = std::getenv(var); v && *v) return v;
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "") / ".local" / "share";
}

// Drops unwanted characters instead of replacing them: "A / B" gives "AB". A kind with nothing
// left gets the default word, so the folder name does not end in a bare "_".
std::string kind_part(const std::string& kind) {
  std::string out;
  for (size_t i = 0; i < kind.size();) {
    size_t start = i;
    char32_t c = core::next_char(kind, i);
    if (!reserved_char(c) && !core::is_space(c)) out.append(kind, start, i - start);
  }
  return out.empty() ? DEFAULT_KIND_PART : out;
}

bool is_report_folder_name(const std::string& n) {
  // 17 is the shortest full name: eight digits, "_", six digits, "_" and at least one character of
  // the kind, as in 12345678_123456_x. Names built in _store must keep this shape, or _prune
  // passes them over.
  if (n.size() < 17) return false;
  for (size_t i = 0; i < 15; ++i) {
    bool digit = n[i] >= '0' && n[i] <= '9';
    if (i == 8 ? n[i] != '_' : !digit) return false;
  }
  return n[15] == '_';
}

std::string numbered(size_t n, const std::string& name) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02zu_", n);
  return buf + name;
}

// The pointer leads into payload, which must outlive it. Null covers a payload that is no object,
// a missing key and a value that is no array.
const json* images_of(const json& payload) {
  if (!payload.is_object()) return nullptr;
  auto it = payload.find("images");
  return it != payload.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

// NUL is replaced too, since system file calls would end the name there. A run gives one mark:
// "a/:b.png" becomes "a_b.png".
std::string safe_file_name(std::string_view name) {
  return replace_runs(name, [](char32_t c, std::string_view) {
    return reserved_char(c) || c == '\r' || c == '\n' || c == '\t' || c == 0;
  });
}

std::string _save_dir(const Settings& cfg) {
  std::string configured = core::trim(cfg["save_dir"]);
  if (!configured.empty()) return core::expand_user_and_vars(configured);
  return (data_home() / folder_for_app(app_name(cfg)) / "feedback").string();
}

std::string _save_dir() { return _save_dir(*current_config()); }

DecodedImage _decode_image(const json& img) {
  DecodedImage out;
  out.name = safe_file_name(core::trim(payload_text(img, "name").value_or("")));
  if (out.name.empty()) out.name = DEFAULT_IMAGE_NAME;

  std::string data = payload_text(img, "data").value_or("");
  std::string b64 = data;
  std::string url_mime;
  if (data.rfind("data:", 0) == 0) {
    size_t end = data.find_first_of(";,", 5);
    // In "data:image/png;base64,AAAA" end is 14, the MIME type is the 9 characters from 5, and the
    // data starts at 22. Text in another form goes to the decoder whole.
    if (end != std::string::npos && end > 5 && data.compare(end, 8, ";base64,") == 0) {
      url_mime = data.substr(5, end - 5);
      b64 = data.substr(end + 8);
    }
  }
  auto bytes = core::base64_decode(b64);
  if (!bytes) throw std::invalid_argument("base64 のデータではありません");
  out.bytes = std::move(*bytes);

  // The type is settled in order: the mime field, the data URL, the extension of the cleaned name,
  // and last image/png.
  std::string mime = payload_text(img, "mime").value_or("");
  if (mime.empty()) mime = url_mime;
  if (mime.empty()) {
    std::string ext = core::to_lower(fs::path(out.name).extension().string());
    if (ext == ".jpg" || ext == ".jpeg")
      mime = "image/jpeg";
    else if (ext == ".gif")
      mime = "image/gif";
    else if (ext == ".bmp")
      mime = "image/bmp";
    else if (ext == ".webp")
      mime = "image/webp";
    else
      mime = "image/png";
  }
  out.mime = mime;
  return out;
}

StoreResult _store(const json& payload, const std::string& subject, const std::string& body, const Settings& cfg) {
  StoreResult result;
  fs::path archive = _save_dir(cfg);
  std::string name = core::now_stamp() + "_" + kind_part(_fields(payload, cfg).kind);
  fs::path folder;
  try {
    fs::create_directories(archive);
    // Two reports of one kind within a second would share a folder and the second would
    // overwrite the first one's copy; the later one gets a numbered name of its own instead.
    folder = archive / name;
    // create_directory returns false for a folder that exists, so the call tests and claims the
    // name in one step. The first clash gives the suffix "_2".
    for (int n = 2; !fs::create_directory(folder); ++n) folder = archive / (name + "_" + std::to_string(n));
    core::write_file(folder / BODY_FILE, core::replace_all(subject + "\n\n" + body, "\n", "\r\n"));
  } catch (const std::exception&) {
    // Without a folder and its text there is nowhere to put images, so they are skipped and
    // result.folder is left unset.
    result.notes.push_back(NOTE_NOT_KEPT);
    return result;
  }
  result.folder = folder.string();

  size_t total = 0;
  size_t number = 0;
  if (const json* images = images_of(payload)) {
    for (const auto& img : *images) {
      // Counted before any check, so file numbers follow the position in the payload: if the
      // second of three images is unreadable, the files start with 01_ and 03_.
      ++number;
      DecodedImage d;
      try {
        d = _decode_image(img);
      } catch (const std::exception&) {
        result.notes.push_back(core::fill(NOTE_UNREADABLE, {std::to_string(number)}));
        continue;
      }
      if (d.bytes.empty()) continue;
      // An oversized image is skipped alone and later ones still get their turn; going over the
      // total below ends the loop, and its single note speaks for that image and all after it.
      if (d.bytes.size() > MAX_ONE) {
        result.notes.push_back(core::fill(NOTE_TOO_BIG, {d.name}));
        continue;
      }
      if (total + d.bytes.size() > MAX_TOTAL) {
        result.notes.push_back(core::fill(NOTE_TOTAL, {d.name}));
        break;
      }
      fs::path path = folder / numbered(number, d.name);
      try {
        core::write_file(path, d.bytes);
      } catch (const std::exception&) {
        result.notes.push_back(core::fill(NOTE_NOT_WRITTEN, {d.name}));
        continue;
      }
      // Added only after a write that worked, so an image that could not be placed uses up none of
      // the total.
      total += d.bytes.size();
      result.files.push_back({path, d.name, d.mime});
    }
  }
  // Runs last, so the new folder counts among those kept.
  _prune(archive);
  return result;
}

StoreResult _store(const json& payload, const std::string& subject, const std::string& body) {
  return _store(payload, subject, body, *current_config());
}

void _prune(const fs::path& dir, int keep) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::error_code type_ec;
    std::string name = it->path().filename().string();
    // A symlink to a folder is neither counted nor removed, and neither is a folder whose name has
    // another shape.
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec) && is_report_folder_name(name)) names.push_back(name);
  }
  // The digits have a fixed width, so text order is time order and the oldest come first.
  std::sort(names.begin(), names.end());
  if (names.size() <= size_t(keep)) return;
  // With 5 names and keep 3, i takes 0 and 1 and the two oldest go. A negative keep becomes a huge
  // size_t in the check above, so nothing is removed.
  for (size_t i = 0; i + keep < names.size(); ++i) {
    std::error_code rm_ec;
    // An error is ignored so that one stuck folder does not stop the rest; while it remains, later
    // calls try it again.
    fs::remove_all(dir / names[i], rm_ec);
  }
}

}  // namespace feedback

/*
 * Finds machine folders and their numbered files, and reads and writes small JSON files. The
 * listings open the root once, walk names with each_name, keep those of the right form, and look
 * at each entry relative to the opened folder. They turn a refusal into an empty result, while
 * refused_machine_folders makes the same walk to collect the reasons. Results are sorted because
 * readdir promises no order.
 */
#include "lexo_app/sync/sync_folder.h"

#include "lexo_app/store/records.h"
#include "lexo_app/sync/sync_json.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tuple>

namespace lexo {

namespace fs = std::filesystem;

namespace {

// A file name is 2 + 10 + 9 = 21 characters, as in j-0000000012.jsonl.gz. The width must agree
// with the %010lld in journal_file_name, or the parser would reject the names written.
constexpr size_t SEQ_DIGITS = 10;
constexpr std::string_view SUFFIX = ".jsonl.gz";

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The root as the listings see it; a refused root lists nothing, and refused_machine_folders
// says why.
std::optional<SyncDir> open_root(const fs::path& root) {
  try {
    return open_sync_folder(root, false);
  } catch (const SyncFolderRefused&) {
    return std::nullopt;
  }
}

// Each name in an opened folder, through a handle of its own so the folder's stays untouched.
template <class OnName>
void each_name(const SyncDir& dir, OnName&& on_name) {
  Fd copy(::fcntl(dir.fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(copy.get()), ::closedir);
  // If fdopendir failed, it did not take the descriptor, and copy still closes it.
  if (!listing) return;
  // The listing owns the descriptor from here, and closedir will close it; leaving it in copy
  // would close it twice. The duplicate shares its read position with the folder's own descriptor,
  // so without the rewind a second walk of the same folder would start at the end.
  copy.release();
  ::rewinddir(listing.get());
  while (const dirent* entry = ::readdir(listing.get())) on_name(std::string(entry->d_name));
}

// The machine folders of the root: folders, not links to one.
std::vector<std::string> ids_in(const SyncDir& root) {
  std::vector<std::string> out;
  each_name(root, [&](const std::string& name) {
    struct stat st {};
    // The id test also drops "." and "..", which readdir reports too.
    if (is_machine_id(name) && ::fstatat(root.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode))
      out.push_back(name);
  });
  std::sort(out.begin(), out.end());
  return out;
}

// A machine's journals and snapshots as they are now: only regular files, never a link.
std::vector<SyncFile> files_of(const SyncDir& root, const std::string& machine) {
  std::vector<SyncFile> out;
  std::optional<SyncDir> dir;
  try {
    dir = open_sync_folder(root, machine, false);
  } catch (const SyncFolderRefused&) {
    return out;  // told by refused_machine_folders
  }
  each_name(*dir, [&](const std::string& name) {
    auto f = parse_sync_file_name(name);
    struct stat st {};
    // The name is parsed first, so other entries cost no fstatat. An entry that vanished since
    // readdir is passed over like one of the wrong type.
    if (!f || ::fstatat(dir->fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
    f->machine = machine;
    f->path = dir->path / name;
    f->size = static_cast<uint64_t>(st.st_size);
    f->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    out.push_back(std::move(*f));
  });
  // false sorts before true, so journals come before snapshots, each by rising number: j 1, j 5, s
  // 2.
  std::sort(out.begin(), out.end(), [](const SyncFile& a, const SyncFile& b) {
    return std::tie(a.snapshot, a.seq) < std::tie(b.snapshot, b.seq);
  });
  return out;
}

}  // namespace

// Zero padding makes names of one kind sort as text in number order. A number above 9999999999
// would take eleven digits, and parse_sync_file_name would refuse the name.
std::string journal_file_name(bool snapshot, int64_t seq) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c-%010lld", snapshot ? 's' : 'j', static_cast<long long>(seq));
  return buf + std::string(SUFFIX);
}

std::optional<SyncFile> parse_sync_file_name(std::string_view name) {
  // The length is compared first, which keeps the indexing and the substr calls within the name.
  if (name.size() != 2 + SEQ_DIGITS + SUFFIX.size() || (name[0] != 'j' && name[0] != 's') || name[1] != '-' ||
      name.substr(2 + SEQ_DIGITS) != SUFFIX || !all_digits(name.substr(2, SEQ_DIGITS)))
    return std::nullopt;
  SyncFile f;
  f.name = name;
  f.snapshot = name[0] == 's';
  // Ten digits reach 9999999999 at most, so stoll cannot overflow. The fields that need the folder
  // are filled in by files_of.
  f.seq = std::stoll(std::string(name.substr(2, SEQ_DIGITS)));
  return f;
}

bool is_machine_id(std::string_view text) {
  // Lower case only: an id with "A" to "F" is refused, so one id has one spelling.
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string new_machine_id() { return new_identity(); }

std::vector<std::string> machine_ids(const fs::path& root) {
  const auto top = open_root(root);
  return top ? ids_in(*top) : std::vector<std::string>();
}

std::vector<SyncFile> machine_files(const fs::path& root, const std::string& machine) {
  const auto top = open_root(root);
  return top ? files_of(*top, machine) : std::vector<SyncFile>();
}

std::vector<SyncFile> other_machines_files(const fs::path& root, const std::string& self) {
  std::vector<SyncFile> out;
  const auto top = open_root(root);
  if (!top) return out;
  for (const auto& id : ids_in(*top)) {
    if (id == self) continue;
    auto files = files_of(*top, id);
    out.insert(out.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
  }
  return out;
}

std::vector<FolderRefusal> refused_machine_folders(const fs::path& root) {
  std::vector<FolderRefusal> out;
  std::optional<SyncDir> top;
  try {
    top = open_sync_folder(root, false);
  } catch (const SyncFolderRefused& e) {
    struct stat st {};
    // lstat looks at the name itself, so a dangling link is reported, while a root that does not
    // exist yet is no refusal.
    if (::lstat(root.c_str(), &st) == 0 || errno != ENOENT) out.push_back({"", root, e.what()});
    return out;
  }
  // Every name of a machine, a link or a file in its place included, so the learner hears of it.
  each_name(*top, [&](const std::string& name) {
    if (!is_machine_id(name)) return;
    try {
      // Opened only for the exception it may throw; the returned handle closes at once.
      open_sync_folder(*top, name, false);
    } catch (const SyncFolderRefused& e) {
      out.push_back({name, top->path / name, e.what()});
    }
  });
  std::sort(out.begin(), out.end(),
            [](const FolderRefusal& a, const FolderRefusal& b) { return a.machine < b.machine; });
  return out;
}

void write_json_file(const fs::path& path, const nlohmann::json& value) {
  // The temporary SyncDir lives until the call returns, so its descriptor stays open through the
  // rename.
  write_json_file(open_sync_folder(path.parent_path(), false), path.filename().string(), value);
}

// A reader of `name` meets either the old contents or the complete new ones, because the text goes
// to a second name in the same folder and the rename swaps it in as one step. On failure the
// temporary name is removed and a runtime_error thrown.
void write_json_file(const SyncDir& folder, const std::string& name, const nlohmann::json& value) {
  const std::string temporary = ".tmp-" + name;
  const std::string text = value.dump(2) + '\n';
  {
    Fd fd = create_sync_file(folder, temporary);
    bool written = true;
    for (size_t done = 0; written && done < text.size();) {
      const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // write may take only part of the text, so the loop goes on from `done`. A result of 0
      // counts as failure, since retrying it might never end.
      written = n > 0;
      if (written) done += static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so that a crash does not leave the final name on
    // contents that never reached the disk.
    if (!written || ::fsync(fd.get()) != 0) {
      ::unlinkat(folder.fd.get(), temporary.c_str(), 0);
      throw std::runtime_error("書き込めません: " + (folder.path / temporary).string());
    }
  }
  // Rewritten on purpose: renameat replaces the old file, or a link planted in its place,
  // without following it.
  if (::renameat(folder.fd.get(), temporary.c_str(), folder.fd.get(), name.c_str()) != 0) {
    // Kept for the message, because unlinkat may change errno.
    const int err = errno;
    ::unlinkat(folder.fd.get(), temporary.c_str(), 0);
    throw std::runtime_error("書き込めません: " + (folder.path / name).string() + ": " + std::strerror(err));
  }
}

std::optional<nlohmann::json> read_json_file(const fs::path& path) {
  std::string refusal;
  struct stat st {};
  const Fd fd = open_sync_file(path, MACHINE_FILE_MAX_BYTES, refusal, st);
  if (!fd) return std::nullopt;
  // Read to one byte past the cap, in case the file grew after fstat.
  std::string text(MACHINE_FILE_MAX_BYTES + 1, '\0');
  size_t have = 0;
  while (have < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + have, text.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  // The cap is 65536 bytes and the buffer holds 65537: a file of 65536 is accepted, and one more
  // byte read proves it too long.
  if (have > MACHINE_FILE_MAX_BYTES) return std::nullopt;
  text.resize(have);
  return parse_shallow_object(text);
}

}  // namespace lexo

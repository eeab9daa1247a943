/*
 * Turns names into open descriptors and judges the opened object with fstat, so a check and the
 * later use concern the same object even if the name is replaced in between. The path overload of
 * open_sync_folder opens the parent and hands the last name to the overload that works relative to
 * a descriptor; open_own_folders chains the two. Refused folders throw SyncFolderRefused, a file
 * refused for reading comes back as an invalid Fd with a reason, and a failed creation throws a
 * plain runtime_error.
 */
#include "lexo_app/sync/sync_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lexo {

namespace fs = std::filesystem;

namespace {

std::string folder_text(const fs::path& path) { return "同期フォルダ " + path.string(); }

std::string reason_of(int err) { return std::strerror(err); }

// One name inside a folder: nothing that climbs out of it or reaches further down.
bool plain_name(const std::string& name) {
  // The *at calls below resolve the name from a folder's descriptor, so ".." or "a/b" would leave
  // that folder; "a..b" is an ordinary name and passes.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string size_text(uint64_t bytes) {
  // The shifts round down: 65536 bytes read "64 KB", one and a half megabytes read "1 MB".
  return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes >> 10) + " KB";
}

}  // namespace

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

std::string folder_refusal(const struct stat& st, const fs::path& path) {
  // Matches only attributes taken without following links, as in the failure branch of
  // open_sync_folder; fstat on an opened folder reports the folder itself.
  if (S_ISLNK(st.st_mode))
    return folder_text(path) + " はシンボリックリンクです。ほかの場所へ差し替えられたおそれがあるため使いません";
  if (!S_ISDIR(st.st_mode)) return folder_text(path) + " はフォルダではありません";
  if (st.st_uid != ::geteuid())
    return folder_text(path) + " はほかのユーザー（uid " + std::to_string(st.st_uid) +
           "）のものです。自分のフォルダだけを同期に使います";
  // Modes 0775 and 0757 are refused here, 0700 is not; read bits play no part.
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return folder_text(path) + " はほかのユーザーも書き込めます。自分だけが書き込めるようにしてください（chmod go-w）";
  return {};
}

SyncDir open_sync_folder(const SyncDir& parent, const std::string& name, bool create) {
  const fs::path path = parent.path / name;
  if (!plain_name(name)) throw SyncFolderRefused(folder_text(path) + " は使えない名前です");
  // EEXIST is no failure: whatever holds the name already goes through the same open and check as
  // a folder just made.
  if (create && ::mkdirat(parent.fd.get(), name.c_str(), SYNC_FOLDER_MODE) != 0 && errno != EEXIST)
    throw SyncFolderRefused(folder_text(path) + " を作れません: " + reason_of(errno));
  Fd fd(::openat(parent.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd) {
    // Saved first because the fstatat below may overwrite errno.
    const int err = errno;
    // A link or a file under that name: say which, rather than the bare error.
    if (::fstatat(parent.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      if (std::string why = folder_refusal(st, path); !why.empty()) throw SyncFolderRefused(why);
    if (err == ENOENT) throw SyncFolderRefused(folder_text(path) + " が見つかりません");
    throw SyncFolderRefused(folder_text(path) + " を開けません: " + reason_of(err));
  }
  if (::fstat(fd.get(), &st) != 0) throw SyncFolderRefused(folder_text(path) + " を開けません: " + reason_of(errno));
  if (std::string why = folder_refusal(st, path); !why.empty()) throw SyncFolderRefused(why);
  return SyncDir{std::move(fd), path};
}

SyncDir open_sync_folder(const fs::path& given, bool create) {
  // "/x/mirulen/" names the same folder as "/x/mirulen".
  const fs::path dir = given.has_filename() ? given : given.parent_path();
  // A bare relative name such as "mirulen" has an empty parent path, which open would reject, so
  // the current folder stands in.
  const fs::path parent_path = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
  SyncDir parent{Fd(::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), parent_path};
  if (!parent.fd) {
    const int err = errno;
    if (err == ENOENT) throw SyncFolderRefused(folder_text(parent_path) + " が見つかりません");
    throw SyncFolderRefused(folder_text(parent_path) + " を開けません: " + reason_of(err));
  }
  return open_sync_folder(parent, dir.filename().string(), create);
}

OwnFolders open_own_folders(const fs::path& root, const std::string& id) {
  SyncDir top = open_sync_folder(root, true);
  SyncDir own = open_sync_folder(top, id, true);
  return OwnFolders{std::move(top), std::move(own)};
}

Fd open_sync_file(const fs::path& file, uint64_t max_bytes, std::string& refusal, struct stat& st) {
  // Without O_NONBLOCK the open of a FIFO would wait for a writer before fstat could see it.
  Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    const int err = errno;
    // With O_NOFOLLOW, a link as the last name makes open fail with ELOOP.
    refusal = err == ELOOP    ? "シンボリックリンクなので読みません"
              : err == ENOENT ? "ファイルがありません"
                              : "読めないファイルです: " + reason_of(err);
    return Fd();
  }
  if (::fstat(fd.get(), &st) != 0) {
    refusal = "読めないファイルです: " + reason_of(errno);
    return Fd();
  }
  if (!S_ISREG(st.st_mode)) {
    refusal = "通常のファイルではありません（名前付きパイプ、装置、フォルダなど）";
    return Fd();
  }
  // A file of exactly max_bytes passes. The size is that of this moment, so a reader still has to
  // cap what it reads.
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    refusal = "大きすぎるファイルです（上限 " + size_text(max_bytes) + "）";
    return Fd();
  }
  return fd;
}

Fd create_sync_file(const SyncDir& dir, const std::string& name) {
  const fs::path path = dir.path / name;
  if (!plain_name(name)) throw std::runtime_error("同期ファイルの名前が正しくありません: " + path.string());
  // unlinkat removes a link itself, never what it points to.
  if (::unlinkat(dir.fd.get(), name.c_str(), 0) != 0 && errno != ENOENT)
    throw std::runtime_error("同期ファイルを作れません: " + path.string() + ": " + reason_of(errno));
  // O_EXCL makes the open fail if the name reappears after the unlink, so an existing file is
  // never written into.
  Fd fd(::openat(dir.fd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, SYNC_FILE_MODE));
  if (!fd) throw std::runtime_error("同期ファイルを作れません: " + path.string() + ": " + reason_of(errno));
  return fd;
}

}  // namespace lexo

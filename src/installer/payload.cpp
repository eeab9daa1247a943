/*
 * Carries an archive at the tail of an executable and takes it out again. pack_setup copies the
 * executable, streams a tar through xz onto the copy and closes it with a trailer; unpack_appended
 * finds that trailer at the file's end, maps the file and extracts the bytes between the recorded
 * offset and the trailer. The two must agree on the trailer's bytes, and both hold a Utf8Locale
 * while libarchive handles names.
 */
#include "installer/payload.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace installer {

namespace {

constexpr char MAGIC[8] = {'M', 'I', 'R', 'S', 'E', 'T', 'U', 'P'};
// Eight offset bytes plus the eight of MAGIC. Writer and reader both use a literal 8 as the
// boundary, so neither part can change size alone.
constexpr size_t TRAILER = 16;

// Takes the result of open unchecked: a negative descriptor is held but not closed, so callers
// construct first and test fd afterwards.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Copies libarchive's message into the exception while the archive still exists; unwinding may
// free it right after.
std::runtime_error failure(const std::string& what, struct archive* a) {
  const char* msg = a ? archive_error_string(a) : nullptr;
  return std::runtime_error(what + (msg ? ": " + std::string(msg) : ""));
}

// libarchive converts names through the thread's character set; file names here are UTF-8
// whatever the user's locale says, so both directions run under C.UTF-8.
class Utf8Locale {
 public:
  // When the locale cannot be made, loc_ is null, the thread keeps its own locale and the
  // destructor has nothing to undo.
  Utf8Locale() : loc_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (loc_) old_ = ::uselocale(loc_);
  }
  ~Utf8Locale() {
    // The old locale goes back first: a locale must not be freed while the thread still uses it.
    if (!loc_) return;
    ::uselocale(old_);
    ::freelocale(loc_);
  }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  locale_t loc_;
  locale_t old_ = LC_GLOBAL_LOCALE;
};

// write may take less than asked: if 4 of 10 bytes go out, data moves on by 4 and the loop asks
// for the remaining 6. An interrupted call is repeated.
void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write");
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Writes a folder's header before its children, then recurses with the names joined: "img" under
// "payload" becomes "payload/img". stat follows links, so a link is stored as the file or folder
// it points to. The stored mode includes the file type, by which extract tells the two apart.
void add_entry(struct archive* a, const std::string& name, const fs::path& source) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), source.string());
  std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(), archive_entry_free);
  archive_entry_set_pathname_utf8(e.get(), name.c_str());
  // Nobody but the owner may change an installed file: the program refuses modules others
  // could write, whatever umask the build ran under.
  archive_entry_set_mode(e.get(), st.st_mode & ~mode_t(S_IWGRP | S_IWOTH));
  archive_entry_set_mtime(e.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  const bool dir = S_ISDIR(st.st_mode);
  // The size belongs to the header, so it must be known before any data is written.
  archive_entry_set_size(e.get(), dir ? 0 : st.st_size);
  if (archive_write_header(a, e.get()) != ARCHIVE_OK) throw failure("cannot add " + name, a);
  if (!dir) {
    std::ifstream in(source, std::ios::binary);
    char buf[1 << 16];
    // The last block is usually short and makes read fail, so gcount decides too: 70000 bytes
    // arrive as 65536 and then 4464.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
      if (archive_write_data(a, buf, static_cast<size_t>(in.gcount())) < 0) throw failure("cannot add " + name, a);
    }
    return;
  }
  std::vector<fs::path> children;
  for (const auto& c : fs::directory_iterator(source)) children.push_back(c.path());
  // Directory iteration has no fixed order; sorting gives the same tree the same entry order.
  std::sort(children.begin(), children.end());
  for (const auto& c : children) add_entry(a, name + "/" + c.filename().string(), c);
}

// Entry names come from our own archive, but a name must still never leave the folder.
fs::path safe_target(const fs::path& root, const std::string& name) {
  fs::path rel(name);
  // An absolute path on the right of / would replace root altogether.
  if (rel.empty() || rel.is_absolute()) throw std::runtime_error("bad name in archive: " + name);
  // Compares whole components, so "a..b" passes and "a/../b" does not.
  for (const auto& part : rel)
    if (part == "..") throw std::runtime_error("bad name in archive: " + name);
  return root / rel;
}

// r serves both loops: the inner one must end in ARCHIVE_EOF for the file's data, then the next
// header overwrites it. After the outer loop it tells the archive's end from a read error. Entries
// other than folders and regular files are skipped.
void extract(struct archive* a, const fs::path& root) {
  struct archive_entry* e = nullptr;
  int r;
  while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
    const char* utf8 = archive_entry_pathname_utf8(e);
    const std::string name = utf8 ? utf8 : archive_entry_pathname(e);
    const fs::path target = safe_target(root, name);
    const mode_t mode = archive_entry_perm(e);
    if (archive_entry_filetype(e) == AE_IFDIR) {
      fs::create_directories(target);
      // The owner always gets full access, so that later entries can be created inside: 0555
      // becomes 0755.
      fs::permissions(target, static_cast<fs::perms>(mode) | fs::perms::owner_all);
    } else if (archive_entry_filetype(e) == AE_IFREG) {
      fs::create_directories(target.parent_path());
      // Opened for the owner alone; fchmod sets the stored mode once the data is in, unaffected by
      // the umask.
      Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      if (out.fd < 0) throw std::system_error(errno, std::generic_category(), target.string());
      const void* block;
      size_t size;
      la_int64_t offset;
      while ((r = archive_read_data_block(a, &block, &size, &offset)) == ARCHIVE_OK)
        write_all(out.fd, static_cast<const char*>(block), size);
      if (r != ARCHIVE_EOF) throw failure("cannot unpack " + name, a);
      ::fchmod(out.fd, mode);
    } else {
      continue;
    }
    // For a file this follows the last write, which would otherwise renew the modification time.
    // Access time gets the same value.
    struct timespec times[2] = {{archive_entry_mtime(e), archive_entry_mtime_nsec(e)},
                                {archive_entry_mtime(e), archive_entry_mtime_nsec(e)}};
    ::utimensat(AT_FDCWD, target.c_str(), times, 0);
  }
  if (r != ARCHIVE_EOF) throw failure("cannot read the archive", a);
}

}  // namespace

// An empty TMPDIR counts as unset.
fs::path temp_root() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? fs::path(t) : fs::path("/tmp");
}

// Everything is built in the ".part" file and renamed at the end, so a failure before that leaves
// an existing out untouched. The next run overwrites a leftover ".part".
void pack_setup(const fs::path& executable, const std::vector<PackEntry>& entries, const fs::path& out) {
  const fs::path temp = out.string() + ".part";
  fs::copy_file(executable, temp, fs::copy_options::overwrite_existing);
  Fd fd(::open(temp.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (fd.fd < 0) throw std::system_error(errno, std::generic_category(), temp.string());
  // Must be taken before the archive is written: the copy's size now, say 1000, is where the
  // archive starts.
  const uint64_t offset = fs::file_size(temp);
  Utf8Locale utf8;

  std::unique_ptr<struct archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
  archive_write_set_format_pax_restricted(a.get());
  if (archive_write_add_filter_xz(a.get()) != ARCHIVE_OK) throw failure("cannot compress with xz", a.get());
  if (archive_write_open_fd(a.get(), fd.fd) != ARCHIVE_OK) throw failure("cannot write the archive", a.get());
  for (const auto& e : entries) add_entry(a.get(), e.name, e.source);
  // Closing flushes the rest of the compressed data, so it has to precede the trailer, which must
  // be the file's last 16 bytes.
  if (archive_write_close(a.get()) != ARCHIVE_OK) throw failure("cannot finish the archive", a.get());

  char trailer[TRAILER];
  // Lowest byte first on any machine: 0x12345 is stored as 45 23 01 and five zeros.
  for (int i = 0; i < 8; ++i) trailer[i] = static_cast<char>((offset >> (8 * i)) & 0xff);
  std::memcpy(trailer + 8, MAGIC, sizeof MAGIC);
  write_all(fd.fd, trailer, sizeof trailer);
  fs::permissions(temp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  fs::rename(temp, out);
}

std::optional<fs::path> unpack_appended(const fs::path& file, const fs::path& parent) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) return std::nullopt;
  struct stat st {};
  // Also keeps size - TRAILER below from wrapping around.
  if (::fstat(fd.fd, &st) != 0 || static_cast<size_t>(st.st_size) < TRAILER) return std::nullopt;
  const size_t size = static_cast<size_t>(st.st_size);
  char trailer[TRAILER];
  if (::pread(fd.fd, trailer, TRAILER, static_cast<off_t>(size - TRAILER)) != static_cast<ssize_t>(TRAILER) ||
      std::memcmp(trailer + 8, MAGIC, sizeof MAGIC) != 0)
    return std::nullopt;
  uint64_t offset = 0;
  // Without the unsigned char step, a byte from 0x80 up could be sign-extended and set all the
  // higher bits.
  for (int i = 0; i < 8; ++i) offset |= static_cast<uint64_t>(static_cast<unsigned char>(trailer[i])) << (8 * i);
  if (offset >= size - TRAILER) throw std::runtime_error("the appended archive is damaged");

  // Maps from the start because mmap wants a page-aligned offset, and the archive may begin
  // anywhere.
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.fd, 0);
  if (map == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
  // Declared before the archive reader and so destroyed after it; the reader works directly on
  // these bytes.
  std::unique_ptr<void, std::function<void(void*)>> unmap(map, [size](void* p) { ::munmap(p, size); });

  fs::create_directories(parent);
  // mkdtemp replaces the X's in place, so tmpl then holds the real folder name.
  std::string tmpl = (parent / "Mirulen-setup-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  const fs::path root = tmpl;
  Utf8Locale utf8;
  std::unique_ptr<struct archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
  archive_read_support_format_tar(a.get());
  try {
    if (archive_read_support_filter_xz(a.get()) != ARCHIVE_OK) throw failure("cannot read xz", a.get());
    if (archive_read_open_memory(a.get(), static_cast<const char*>(map) + offset, size - TRAILER - offset) !=
        ARCHIVE_OK)
      throw failure("cannot open the archive", a.get());
    extract(a.get(), root);
  } catch (...) {
    // Errors of the removal are dropped so that the original exception is the one rethrown.
    std::error_code ec;
    fs::remove_all(root, ec);
    throw;
  }
  return root;
}

}  // namespace installer

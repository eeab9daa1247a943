// Modules found in the program's own "_internal" folder, loaded once and their tables kept.
#include "core/module.h"

#include "core/paths.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace core {

namespace {

namespace fs = std::filesystem;

constexpr const char* NO_PROGRAM = "プログラムの場所が分かりません（/proc/self/exe が読めません）";
constexpr const char* NO_FILE = "ファイルがありません: ";
constexpr const char* NOT_A_FILE = "ふつうのファイルではありません: ";
constexpr const char* WRITABLE_BY_OTHERS = "ほかの利用者も書き換えられるので読み込みません: ";
constexpr const char* OWNED_BY_OTHERS = "ほかの利用者のものなので読み込みません: ";
constexpr const char* NO_ENTRY = "別のプログラムのファイルです: ";
constexpr const char* OTHER_BUILD = "別の版のファイルです: ";

// Whoever may write the folder or the file decides what runs in this process: only we
// ourselves or root.
void check_trusted(const fs::path& path, const struct stat& st) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0) throw ModuleError(OWNED_BY_OTHERS + path.string());
  if (st.st_mode & (S_IWGRP | S_IWOTH)) throw ModuleError(WRITABLE_BY_OTHERS + path.string());
}

const void* load(const std::string& file_name, const char* entry, int version) {
  const fs::path file = module_path(exe_path(), file_name);
  // Never closed: a module's threads and callbacks may outlive the call that loaded it.
  void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) throw ModuleError(::dlerror());
  void* fn = ::dlsym(module, entry);
  if (!fn) throw ModuleError(NO_ENTRY + file.string());
  const void* table = reinterpret_cast<const void* (*)()>(fn)();
  if (*static_cast<const int*>(table) != version) throw ModuleError(OTHER_BUILD + file.string());
  return table;
}

}  // namespace

fs::path module_path(const fs::path& exe, const std::string& file_name) {
  if (exe.empty() || !exe.is_absolute()) throw ModuleError(NO_PROGRAM);
  const fs::path folder = exe.parent_path() / "_internal";
  const fs::path file = folder / file_name;
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw ModuleError(NO_FILE + file.string());
  check_trusted(folder, st);
  if (::stat(file.c_str(), &st) != 0) throw ModuleError(NO_FILE + file.string());
  if (!S_ISREG(st.st_mode)) throw ModuleError(NOT_A_FILE + file.string());
  check_trusted(file, st);
  return file;
}

const void* module_entry(const std::string& file_name, const char* entry, int version) {
  static std::mutex mutex;
  static std::map<std::string, const void*> tables;
  std::lock_guard lock(mutex);
  const void*& table = tables[file_name];
  if (!table) table = load(file_name, entry, version);
  return table;
}

}  // namespace core

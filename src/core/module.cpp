// Modules found in the program's own folders, loaded once and their tables kept.
#include "core/module.h"

#include "core/paths.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace core {

namespace {

constexpr const char* NO_FILE = "ファイルがありません: ";
constexpr const char* NO_ENTRY = "別のプログラムのファイルです: ";
constexpr const char* OTHER_BUILD = "別の版のファイルです: ";

const void* load(const std::string& file_name, const char* entry, int version) {
  namespace fs = std::filesystem;
  const fs::path here = exe_path().parent_path();
  // A copy beside the executable stands in for the built-in one.
  for (const fs::path& file : {here / file_name, here / "_internal" / file_name}) {
    std::error_code ec;
    if (!fs::exists(file, ec)) continue;
    // Never closed: a module's threads and callbacks may outlive the call that loaded it.
    void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) throw ModuleError(::dlerror());
    void* fn = ::dlsym(module, entry);
    if (!fn) throw ModuleError(NO_ENTRY + file.string());
    const void* table = reinterpret_cast<const void* (*)()>(fn)();
    if (*static_cast<const int*>(table) != version) throw ModuleError(OTHER_BUILD + file.string());
    return table;
  }
  throw ModuleError(NO_FILE + (here / "_internal" / file_name).string());
}

}  // namespace

const void* module_entry(const std::string& file_name, const char* entry, int version) {
  static std::mutex mutex;
  static std::map<std::string, const void*> tables;
  std::lock_guard lock(mutex);
  const void*& table = tables[file_name];
  if (!table) table = load(file_name, entry, version);
  return table;
}

}  // namespace core

/*
 * Keeps the run's extraction folder and packed flag in process-wide variables. resource_dir looks
 * at the folder on each call and not at the flag, so set_extraction_dir must come before any
 * lookup of unpacked files.
 */
#include "installer/resources.h"

#include "core/paths.h"

namespace installer {

namespace {
std::optional<std::filesystem::path> g_extraction;
bool g_packed = false;
}  // namespace

std::optional<std::filesystem::path> extraction_dir() { return g_extraction; }
void set_extraction_dir(std::optional<std::filesystem::path> dir) { g_extraction = std::move(dir); }

bool packed() { return g_packed; }
void set_packed(bool packed) { g_packed = packed; }

std::filesystem::path program_dir() { return core::exe_path().parent_path(); }

std::filesystem::path resource_dir() { return g_extraction ? *g_extraction : program_dir(); }

}  // namespace installer

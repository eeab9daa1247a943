// Moving FAQ entries in and out as Markdown files, and the one-time seeding of a new store.
#pragma once

#include "faq/config.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace faq {

// A FAQ file handed in is read only up to these sizes; larger ones are refused whole.
inline constexpr std::uintmax_t FILE_MAX = 16777216;  // 16 MiB
inline constexpr size_t ENTRIES_MAX = 5000;

json import_md(const std::string& path, bool overwrite = false);
json export_md(const std::string& path, const std::string& q = "", const std::string& category = "");

// The seed file chosen by seed_path, or nullopt.
std::optional<std::string> seed_file();
// Loads the seed file into a store that was never seeded and is empty; the number of
// entries loaded. Reading and database failures are logged and give 0.
int seed_if_new();

}  // namespace faq

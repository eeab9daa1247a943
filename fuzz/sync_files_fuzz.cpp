// Any bytes as a file of another machine's folder, read as a journal, as a journal's header
// and as machine.json: each read either refuses or yields objects no deeper than the reader's
// limit, and the bracket count that guards the parser never lets a deeper value through.
#include "lexo_app/sync/journal_file.h"
#include "lexo_app/sync/sync_folder.h"
#include "lexo_app/sync/sync_json.h"
#include "scratch_dir.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

int depth(const nlohmann::json& j) {
  int deepest = 0;
  if (j.is_structured())
    for (const auto& item : j) deepest = std::max(deepest, depth(item));
  return j.is_structured() ? deepest + 1 : 0;
}

void check(const nlohmann::json& j) {
  if (!j.is_object() || depth(j) > lexo::SYNC_JSON_MAX_DEPTH) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (lexo::json_nesting_within(bytes, lexo::SYNC_JSON_MAX_DEPTH)) {
    const nlohmann::json j = nlohmann::json::parse(bytes, nullptr, false);
    if (!j.is_discarded() && depth(j) > lexo::SYNC_JSON_MAX_DEPTH) std::abort();
  }
  // Written as they are: zlib reads bytes without a gzip header through unchanged, so the
  // fuzzer reaches the line reader directly as well as through gzip.
  const fs::path file = fuzz::scratch_dir() / lexo::journal_file_name(false, 1);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  try {
    lexo::read_journal(file, check, check);
  } catch (const lexo::JournalUnreadable&) {
    // A refusal is one of the two allowed outcomes.
  }
  if (const auto header = lexo::read_journal_header(file)) check(*header);
  if (const auto machine = lexo::read_json_file(file)) check(*machine);
  return 0;
}

// Any text in either dialect: the reader gives data or an error text, and every key it
// reports can be looked up (interpolation may refuse with IniError, nothing else).
// Built twice: MIRULEN_INI_STRICT selects the feedback dialect.
#include "core/ini.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

#ifdef MIRULEN_INI_STRICT
constexpr core::IniOptions OPTS = core::INI_STRICT;
#else
constexpr core::IniOptions OPTS = core::INI_LENIENT;
#endif

void look_up(const core::IniData& data, const std::string& section, const std::string& key) {
  try {
    if (!data.get(section, key)) std::abort();
  } catch (const core::IniError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const core::IniResult r = core::parse_ini(text, OPTS);
  if (OPTS.strict && !r.error.empty() && (!r.data.sections().empty() || !r.data.defaults().empty())) std::abort();
  for (const auto& s : r.data.sections()) {
    if (!r.data.has_section(s.name)) std::abort();
    for (const auto& [key, value] : s.entries) look_up(r.data, s.name, key);
    for (const auto& [key, value] : r.data.defaults()) look_up(r.data, s.name, key);
  }
  return 0;
}

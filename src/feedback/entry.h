// The component's calls from a host as one table of plain functions that never throw, so a
// host can link the component or load it as a module (feedback/module.cpp) on first use.
#pragma once

#include "feedback/capture.h"
#include "feedback/form.h"

#include <filesystem>
#include <string>
#include <vector>

namespace feedback {

// What the host tells the component before info and send.
struct HostFacts {
  std::filesystem::path program_dir;
  std::string app;
  std::string version;
  std::string screen;
  Rows extra;
};

// Bumped whenever the table's shape changes, so that a module from another build is refused
// instead of called. Stays the first member.
inline constexpr int ENTRY_VERSION = 1;

struct Entry {
  int version;
  // info(), or {"error": failure text}.
  json (*info)(const HostFacts& host);
  // send(), or {"ok": false, "message": failure text}.
  json (*send)(const HostFacts& host, const json& payload);
  // capture(), or {"ok": false, "message": failure text}.
  json (*capture)(const std::string& mode, std::vector<CaptureWindow> windows);
  // {"ok": true, "path": feedback.ini's path}, or {"ok": false, "message": failure text}.
  json (*config_file)(const std::filesystem::path& program_dir);
};

const Entry& entry();

// The name of the module's one exported function, which returns &entry().
inline constexpr const char* ENTRY_SYMBOL = "mirulen_feedback_entry";

}  // namespace feedback

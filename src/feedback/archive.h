// The local archive: one folder per report holding its text and images, newest 30 kept.
#pragma once

#include "feedback/form.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace feedback {

inline constexpr size_t MAX_ONE = 8388608;     // one image
inline constexpr size_t MAX_TOTAL = 20971520;  // all images of one report
inline constexpr int KEEP_REPORTS = 30;
inline constexpr const char* BODY_FILE = "本文.txt";

struct DecodedImage {
  std::string name;
  std::string bytes;
  std::string mime;
};

struct StoredFile {
  std::filesystem::path path;
  std::string name;
  std::string mime;
};

struct StoreResult {
  std::string folder;  // empty when nothing could be archived
  std::vector<StoredFile> files;
  std::vector<std::string> notes;
};

std::string _save_dir(const Settings& cfg);
std::string _save_dir();

// Throws std::invalid_argument when the data is not base64.
DecodedImage _decode_image(const json& img);

StoreResult _store(const json& payload, const std::string& subject, const std::string& body, const Settings& cfg);
StoreResult _store(const json& payload, const std::string& subject, const std::string& body);

void _prune(const std::filesystem::path& dir, int keep = KEEP_REPORTS);

// A name with path and reserved characters replaced, safe as one file name.
std::string safe_file_name(std::string_view name);

}  // namespace feedback

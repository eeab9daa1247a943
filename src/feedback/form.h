// What the host hands over (setup), the fixed vocabulary, and the form object (info).
#pragma once

#include "feedback/settings.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace feedback {

using json = nlohmann::ordered_json;

inline constexpr const char* MODULE_VERSION = "1.2";

extern const std::vector<std::string> KINDS;
// Kind -> starting text of the report body, in the kinds' order.
extern const std::vector<std::pair<std::string, std::string>> TEMPLATES;
// Report field -> label, in body order.
extern const std::vector<std::pair<std::string, std::string>> LABELS;

struct Row {
  std::string name;
  std::string value;
};
using Rows = std::vector<Row>;

// Empty texts keep what an earlier call stored; extra replaces the rows only when it has one.
json setup(const std::string& app = "", const std::string& version = "", const std::string& screen = "",
           const std::optional<Rows>& extra = std::nullopt);
// Reads feedback.ini afresh and describes the form.
json info();

std::string app_name(const Settings& cfg);
std::string app_version(const Settings& cfg);
std::string app_name();
std::string app_version();
// The screen name last handed to setup.
std::string setup_screen();

Rows env_lines();

// Pads a name with ideographic spaces so that names line up at `width` columns.
std::string _pad(std::string_view text, int width = 12);
int display_width(std::string_view text);

struct Fields {
  std::string app, version, feature, kind, title;
};
Fields _fields(const json& payload, const Settings& cfg);

// The host part of an http(s) URL as written, or empty.
std::string _host_of(std::string_view url);

// The payload's value of a key as text: absent, null or non-text values count as missing.
std::optional<std::string> payload_text(const json& payload, const char* key);

}  // namespace feedback

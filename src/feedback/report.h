// The two texts of a report: a one-line subject and a plain-text body.
#pragma once

#include "feedback/form.h"

#include <string>

namespace feedback {

// "" when there is no version, " v2" style otherwise; a version already beginning with "v"
// gets only the blank.
std::string version_part(const std::string& version);

std::string build_subject(const json& payload, const Settings& cfg);
std::string build_subject(const json& payload);

// Ends in exactly one line feed. with_env=false leaves out the environment section.
std::string build_body(const json& payload, const Settings& cfg, bool with_env = true);
std::string build_body(const json& payload, bool with_env = true);

// Every run of white space becomes one ASCII blank; both ends trimmed.
std::string collapse_spaces(std::string_view s);
// White space removed at the end only.
std::string rtrim(std::string_view s);

}  // namespace feedback

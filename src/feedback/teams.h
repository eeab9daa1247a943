// The Teams channel: the report posted as JSON to an incoming-webhook or workflow URL.
#pragma once

#include "feedback/form.h"
#include "feedback/mail.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace feedback {

// Failures of the post itself: unusable URL, name resolution, connection, TLS, time-out.
struct TeamsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr const char* MESSAGECARD_CONTEXT = "https://schema.org/extensions";
inline constexpr const char* ADAPTIVE_SCHEMA = "http://adaptivecards.io/schemas/adaptive-card.json";

ChannelResult send_teams(const json& payload, const Settings& cfg, const std::optional<std::string>& subject = {},
                         int image_count = 0);

// "card", "adaptive" or "text".
std::string _teams_shape(const Settings& cfg, const std::string& url);
json _teams_payload(const std::string& shape, const std::string& subject, const Rows& facts, const std::string& text);
// The facts shown beside the text.
Rows teams_facts(const Fields& fields);
// Every non-ASCII character as a \u escape.
std::string teams_json_text(const json& body);

}  // namespace feedback

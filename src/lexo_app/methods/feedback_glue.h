// The feedback form's bridge methods and the figures the application hands the component.
#pragma once

#include "feedback/form.h"
#include "bridge/registry.h"
#include "host/host.h"

#include <nlohmann/json.hpp>

#include <string>

namespace lexo {

using json = nlohmann::ordered_json;

// The main page's file name, without its folder; empty when there is none.
std::string screen_label();
// Card and record counts, the database's place and the speech settings, in that order.
feedback::Rows feedback_extra();

json fb_info();
json fb_capture(host::Window* window, const json& mode);
json fb_pick_images(host::Window* window);
json fb_send(const json& payload);
// Shows feedback.ini through the table's "reveal", so the call leaves its own log lines.
json fb_reveal_config(const bridge::Registry& methods);

}  // namespace lexo

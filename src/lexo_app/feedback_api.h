// The feedback form's bridge methods and the figures the application hands the component.
#pragma once

#include "feedback/form.h"
#include "lexo_app/api.h"

#include <string>

namespace lexo {

// The main page's file name, without its folder; empty when there is none.
std::string screen_label();
// Card and record counts, the database's place and the speech settings, in that order.
feedback::Rows feedback_extra();

json fb_info();
json fb_capture(host::Window* window, const json& mode);
json fb_pick_images(host::Window* window);
json fb_send(const json& payload);
json fb_reveal_config(const Api& api);

}  // namespace lexo

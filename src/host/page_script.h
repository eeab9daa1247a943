// The page side of the bridge, and the rules for what the window lets the page do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// The bridge lives in two halves, both injected into the top frame before any page script.
// The channel to the program exists only in an isolated script world of its own, so page
// script (and any frame inside the page) can neither reach it nor see the token it carries.
inline constexpr const char* BRIDGE_WORLD = "mirulen-bridge";

// The page's half, in the page's own world: window.bridge.api with one function per name,
// each returning a Promise; fires "bridgeready" on window. Calls go to the other half as DOM
// events carrying JSON text (only text crosses between script worlds).
std::string bridge_script(const std::vector<std::string>& names);
// The program's half, in BRIDGE_WORLD: passes each call on with the token and sends the
// answer back the same way.
std::string bridge_channel_script(const std::string& token);

// A user style sheet that stops text selection (for windows created without it).
inline constexpr const char* NO_SELECT_CSS = "*{-webkit-user-select:none;user-select:none}";

// The URL without its fragment: a jump inside the page is still the same page.
std::string_view without_fragment(std::string_view url);
// Whether the web view may go to url while showing page: only the page itself (any fragment),
// and the empty documents a page may put into its own frames.
bool navigation_allowed(std::string_view page, std::string_view url);

// 128 random bits as hex, from the system's random source.
std::string random_token();

}  // namespace host

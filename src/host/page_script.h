// The page side of the bridge, and the rules for what the window lets the page do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// The script injected before any page script: window.bridge.api with one function per name,
// each returning a Promise; fires "bridgeready" on window. Every call carries the token, which
// only this script (top frame of our page) knows.
std::string bridge_script(const std::string& token, const std::vector<std::string>& names);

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

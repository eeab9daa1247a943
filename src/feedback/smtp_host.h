// What smtp_server may hold: the name or address of a host and nothing else, since it is put
// into the URL libcurl connects to, where a "user@" or ":port" would change what is done.
#pragma once

#include <string_view>

namespace feedback {

// A host name (letters, digits, "-" and "_" in dot-separated labels), an IPv4 address, or an
// IPv6 address bare or in brackets.
bool is_smtp_host(std::string_view server);

}  // namespace feedback

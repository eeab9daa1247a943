/*
 * Judges by syntax alone, with no name lookup: brackets or a colon send the text to the IPv6
 * parser, and the rest must pass as dot-separated labels.
 */
#include "feedback/smtp_host.h"

#include <arpa/inet.h>

#include <string>

namespace feedback {
namespace {

constexpr size_t NAME_MAX_LENGTH = 253;
constexpr size_t LABEL_MAX_LENGTH = 63;

bool is_ipv6(std::string_view text) {
  // inet_pton needs a terminated string, which a view does not promise, hence the copy.
  in6_addr address;
  return inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// An IPv4 address passes as a name of digit labels.
bool is_host_name(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);  // the root, as in "mail.example.com."
  if (name.empty() || name.size() > NAME_MAX_LENGTH) return false;
  size_t start = 0;
  // After the last label start is name.size() + 1, which ends the loop. In "a..b" the second
  // label, at 2, is empty and refuses the name.
  while (start <= name.size()) {
    size_t end = name.find('.', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view label = name.substr(start, end - start);
    if (label.empty() || label.size() > LABEL_MAX_LENGTH || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!is_label_char(c)) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool is_smtp_host(std::string_view server) {
  if (server.size() > 2 && server.front() == '[' && server.back() == ']')
    return is_ipv6(server.substr(1, server.size() - 2));
  // No label may hold a colon, so "mail:25" ends here, refused as IPv6.
  if (server.find(':') != std::string_view::npos) return is_ipv6(server);
  return is_host_name(server);
}

}  // namespace feedback

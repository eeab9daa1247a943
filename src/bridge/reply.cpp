// Method results as values or as ready JSON text.
#include "bridge/reply.h"

namespace bridge {

Reply Reply::from_text(std::string text) {
  Reply r;
  r.text_ = std::move(text);
  return r;
}

json Reply::value() const { return text_ ? json::parse(*text_) : value_; }

std::string Reply::text() const& {
  return text_ ? *text_ : value_.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string Reply::text() && {
  return text_ ? std::move(*text_) : value_.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace bridge

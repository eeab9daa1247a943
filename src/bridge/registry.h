// The bridge's method table: ordered, with argument defaults kept in the table so that
// "a missing trailing argument takes its default, a missing required one fails" lives here once.
#pragma once

#include "bridge/reply.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bridge {

using json = nlohmann::ordered_json;
// Positional arguments after defaults were applied: always one value per declared parameter.
using Args = std::vector<json>;
using Method = std::function<Reply(const Args&)>;

struct Param {
  std::string name;
  std::optional<json> fallback;  // nullopt: required
};

// A call the registry cannot make: unknown method, too few or too many arguments.
struct CallError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Registry {
 public:
  // Adds a method at the end of the table; replaces the body of an existing name in place.
  void add(const std::string& name, std::vector<Param> params, Method fn);
  bool has(const std::string& name) const;
  // Names not beginning with "_", in table order: what the page sees.
  std::vector<std::string> published() const;
  // Calls a method with positional arguments (a JSON array, or null for none).
  // Throws CallError for an unknown method or missing required arguments; the method's
  // own exceptions pass through unchanged.
  json call(const std::string& name, const json& args) const;
  // Like call, but also reaches private ("_") methods; for the program's own use.
  json call_private(const std::string& name, const json& args) const;
  // Like call, but the result as compact JSON text (invalid UTF-8 replaced), as the page and
  // lexo_cli receive it; a method that writes its result as text is never parsed.
  std::string call_text(const std::string& name, const json& args) const;
  const std::vector<Param>* params(const std::string& name) const;

 private:
  struct Entry {
    std::string name;
    std::vector<Param> params;
    Method fn;
  };
  const Entry* find(const std::string& name) const;
  Reply invoke(const Entry& e, const json& args) const;
  const Entry& published_entry(const std::string& name) const;
  std::vector<Entry> entries_;
};

inline bool is_private(const std::string& name) { return !name.empty() && name[0] == '_'; }

}  // namespace bridge

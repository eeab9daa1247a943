/*
 * Keeps named methods in a list and runs them by name with JSON arguments. The call methods look
 * up an entry and hand it to invoke, which checks the argument count, fills in defaults and runs
 * the body; they differ in whether private names are refused and whether the Reply comes back as a
 * value or as text. Lookups return pointers into entries_, so none may be held across an add that
 * appends.
 */
#include "bridge/registry.h"

namespace bridge {

void Registry::add(const std::string& name, std::vector<Param> params, Method fn) {
  // Replacing here keeps the entry's position and keeps names unique, which lets find stop at its
  // first match.
  for (auto& e : entries_) {
    if (e.name == name) {
      e.params = std::move(params);
      e.fn = std::move(fn);
      return;
    }
  }
  entries_.push_back({name, std::move(params), std::move(fn)});
}

const Registry::Entry* Registry::find(const std::string& name) const {
  for (const auto& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

bool Registry::has(const std::string& name) const { return find(name) != nullptr; }

const std::vector<Param>* Registry::params(const std::string& name) const {
  const Entry* e = find(name);
  return e ? &e->params : nullptr;
}

std::vector<std::string> Registry::published() const {
  std::vector<std::string> names;
  for (const auto& e : entries_)
    if (!is_private(e.name)) names.push_back(e.name);
  return names;
}

const Registry::Entry& Registry::published_entry(const std::string& name) const {
  // A private name fails with the same message as an absent one.
  const Entry* e = is_private(name) ? nullptr : find(name);
  if (!e) throw CallError("unknown method: " + name);
  return *e;
}

json Registry::call(const std::string& name, const json& args) const {
  return invoke(published_entry(name), args).value();
}

std::string Registry::call_text(const std::string& name, const json& args) const {
  // invoke returns a temporary, so the rvalue text() moves ready text out instead of copying it.
  return invoke(published_entry(name), args).text();
}

json Registry::call_private(const std::string& name, const json& args) const {
  const Entry* e = find(name);
  if (!e) throw CallError("unknown method: " + name);
  return invoke(*e, args).value();
}

Reply Registry::invoke(const Entry& e, const json& args) const {
  if (!args.is_null() && !args.is_array()) throw CallError(e.name + ": arguments must be a list");
  size_t given = args.is_array() ? args.size() : 0;
  if (given > e.params.size())
    throw CallError(e.name + "() takes " + std::to_string(e.params.size()) + " arguments but " + std::to_string(given) +
                    " were given");
  Args full;
  full.reserve(e.params.size());
  for (size_t i = 0; i < e.params.size(); ++i) {
    if (i < given) {
      // An explicit null counts as given and does not take the default. With parameters a and b, b
      // defaulting to 5, [1] becomes [1, 5] but [1, null] stays as it is.
      full.push_back(args[i]);
    } else if (e.params[i].fallback) {
      full.push_back(*e.params[i].fallback);
    } else {
      throw CallError(e.name + "() missing required argument: '" + e.params[i].name + "'");
    }
  }
  return e.fn(full);
}

}  // namespace bridge

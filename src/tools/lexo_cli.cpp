// lexo_cli [--base DIR] METHOD [JSON_ARG ...] | --list
// Runs one bridge method of the study application with the same preparation as the window
// (settings, components, database and seeding) and prints its JSON result.
#include "bridge/traced.h"
#include "core/paths.h"
#include "host/host.h"
#include "lexo_app/methods/api.h"
#include "lexo_app/methods/prepare.h"
#include "lexo_app/settings/config.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// For exceptions thrown while preparing or calling; EXIT_USAGE also covers an unknown method and
// arguments that do not fit.
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

constexpr const char* USAGE =
    "usage: lexo_cli [--base DIR] METHOD [JSON_ARG ...]\n"
    "       lexo_cli [--base DIR] --list\n"
    "Each JSON_ARG is read as JSON; one that is not valid JSON is taken as a text.\n";

// With list set, method stays empty and args stays an empty array.
struct Request {
  std::optional<std::string> base;
  bool list = false;
  std::string method;
  lexo::json args = lexo::json::array();
};

// nullopt: a usage error (already reported).
std::optional<Request> parse(const std::vector<std::string>& argv) {
  Request r;
  size_t i = 0;
  // Options are read only ahead of the method name. The first other word ends the loop, so a
  // "--list" after the method is one of its arguments.
  for (; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (a == "--base") {
      if (++i == argv.size()) return std::nullopt;
      r.base = argv[i];
    } else if (a == "--list") {
      r.list = true;
    } else if (a == "--help" || a == "-h") {
      // Help leaves the same way as a usage error: main prints USAGE to stderr and returns 2.
      return std::nullopt;
    } else {
      break;
    }
  }
  // Listing takes no method, so a leftover word is a usage error.
  if (r.list) return i == argv.size() ? std::optional(r) : std::nullopt;
  if (i == argv.size()) return std::nullopt;
  r.method = argv[i++];
  for (; i < argv.size(); ++i) {
    // The false turns off exceptions, so bad JSON comes back as a discarded value and the raw word
    // is used: 12 becomes a number, abc the text "abc".
    lexo::json v = lexo::json::parse(argv[i], nullptr, false);
    r.args.push_back(v.is_discarded() ? lexo::json(argv[i]) : v);
  }
  return r;
}

// Arguments are positional, so those left out are the last ones, and each of them needs a
// fallback. With three parameters of which only the last has one, two or three arguments fit; one
// or four do not.
bool arguments_fit(const std::vector<bridge::Param>& params, size_t given) {
  if (given > params.size()) return false;
  for (size_t i = given; i < params.size(); ++i)
    if (!params[i].fallback) return false;
  return true;
}

// "q=\"\" only=\"\" wid" : what the method takes, defaults shown.
std::string signature(const std::vector<bridge::Param>& params) {
  if (params.empty()) return "takes no arguments";
  std::string out = "arguments:";
  for (const auto& p : params) out += " " + p.name + (p.fallback ? "=" + p.fallback->dump() : "");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Request> request = parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!request) {
    std::cerr << USAGE;
    return EXIT_USAGE;
  }
  // Without --base the executable's own folder is the base. It is set before the Api is built and
  // prepared.
  lexo::set_base_dir(request->base ? std::filesystem::path(*request->base) : core::exe_path().parent_path());
  // The data side of the application: its settings file, its log.
  lexo::set_base_stem("lexo_app");

  try {
    lexo::Api api;
    if (request->list) {
      // Names need only the settings step, not the full prepare that a call gets.
      lexo::prepare_settings(api);
      for (const auto& name : api.registry().published()) std::cout << name << "\n";
      return 0;
    }
    lexo::prepare(api);
    // This check comes before the params lookups below, which dereference their result untested.
    const auto& names = api.registry().published();
    if (std::find(names.begin(), names.end(), request->method) == names.end()) {
      std::cerr << "unknown method: " << request->method << "\n";
      return EXIT_USAGE;
    }
    auto host = host::make_headless_host();
    host::WindowOptions options;
    options.title = lexo::APP_TITLE;
    options.api = &api.registry();
    // api gets the address of a window made by host, so host has to stay in scope until the call
    // is done.
    api.set_window(&host->create_window(options));

    if (!arguments_fit(*api.registry().params(request->method), request->args.size())) {
      std::cerr << request->method << ": " << signature(*api.registry().params(request->method)) << "\n";
      return EXIT_USAGE;
    }
    // Only the result goes to stdout; errors go to stderr, so the output can be piped as it is.
    std::cout << api.registry().call_text(request->method, request->args) << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return EXIT_FAILED;
  }
}

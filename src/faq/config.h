// The FAQ component's configuration: everything it knows about its host comes from setup().
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace faq {

using json = nlohmann::ordered_json;
using LogFn = std::function<void(std::string_view)>;

inline constexpr const char* UI_NAME = "faq_ui.html";
inline constexpr const char* SEED_NAME = "初期FAQ.md";
inline constexpr const char* DEFAULT_DB_NAME = "faq.db";
inline constexpr const char* LOG_PREFIX = "[faq] ";
inline constexpr const char* MODULE_VERSION = "1.7";

struct Config {
  std::string app;
  std::string version;
  std::string db_path;
  std::string table = "faq";
  std::string seed_path;
  std::string image_dir;
  std::string here;
  std::string bundle;
  LogFn log;
};

// Named arguments of setup(). Empty texts keep the stored value; seed_path follows its own
// rule: empty keeps, absent or blanks bring back the search for the seed file.
struct SetupArgs {
  std::string app;
  std::string version;
  std::string db_path;
  std::string table;
  std::optional<std::string> seed_path;
  std::string image_dir;
  std::string here;
  std::string bundle;
  LogFn log;
};

// Throws std::invalid_argument for a table name that is not a plain SQL identifier; the
// name is put into statements as written, so nothing else may reach them.
json setup(const SetupArgs& args);
// Back to the defaults (the program folder and its "_internal"); for tests and tools.
void reset();

// A copy of the configuration in force.
Config config();

bool is_plain_identifier(std::string_view name);

std::string db_file();
std::string ui_file();
std::string image_base();
// here, then bundle unless it is empty or the same text.
std::vector<std::string> search_dirs();
// The first search folder holding a file of that name, or nullopt.
std::optional<std::string> find_file(const std::string& name);

// One line to the host's log with the "[faq] " prefix; never fails.
void log_line(std::string_view text);

}  // namespace faq

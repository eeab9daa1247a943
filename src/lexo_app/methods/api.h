// The bridge object: the one table of methods the page can call, plus private helpers the
// program calls itself. Each call runs on a worker thread of its own, so Api holds no
// per-call state: only the study collection and the window, set before the loop starts.
#pragma once

#include "bridge/registry.h"
#include "host/host.h"
#include "lexo_app/store/collection.h"
#include "lexo_app/sync/sync_runner.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace lexo {

using json = nlohmann::ordered_json;
using bridge::Args;

// Table helpers: arg("wid") is required, arg("q", "") takes "" when the page leaves it out.
inline bridge::Param arg(std::string name) { return {std::move(name), std::nullopt}; }
inline bridge::Param arg(std::string name, json fallback) { return {std::move(name), std::move(fallback)}; }

class Api {
 public:
  // With the collection of the settings in force.
  Api();
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  bridge::Registry& registry() { return registry_; }
  const bridge::Registry& registry() const { return registry_; }
  // Calls a method through the table (private ones too), so a method that calls another
  // leaves nested entry and exit lines.
  json call(const std::string& name, const json& args = json::array()) const;
  // The study collection every study method works on.
  Collection& collection() const { return *collection_; }
  // Set during start-up, before the first call: the collection of the settings just read.
  void set_collection(std::unique_ptr<Collection> collection) { collection_ = std::move(collection); }
  // The main window; null until the window exists.
  host::Window* window_or_null() const { return window_; }
  // Set once, before the window loop starts.
  void set_window(host::Window* window) { window_ = window; }
  // The window's background sync, told when the folder changes; set once, before the loop.
  void set_sync_runner(SyncRunner* runner) { sync_runner_ = runner; }

 private:
  // Adds a method wrapped with entry and exit logging.
  void add(const std::string& name, std::vector<bridge::Param> params, bridge::Method fn);
  bridge::Registry registry_;
  std::unique_ptr<Collection> collection_;
  host::Window* window_ = nullptr;
  SyncRunner* sync_runner_ = nullptr;
};

}  // namespace lexo

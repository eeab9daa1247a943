/*
 * Builds a dialog responder that replays prepared answers from a text file, one line per dialog.
 * Copies of a responder share one queue, whose mutex covers both the re-reading of the file and
 * the step to the next line, so concurrent dialogs take different lines. An environment variable
 * decides whether automation gets such a responder.
 */
#include "lexo_app/startup/dialog_answers.h"

#include "core/paths.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace lexo {

namespace {

constexpr const char* ANSWERS_ENV = "MIRULEN_DIALOG_ANSWERS";

struct Queue {
  std::filesystem::path file;
  std::mutex mutex;
  // Index into the lines as last read: appending is fine, but removing an earlier line shifts the
  // answers still to come.
  std::size_t next = 0;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

host::DialogAnswer paths_of(const std::string& line) {
  host::DialogAnswer chosen;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t tab = line.find('\t', start);
    if (tab == std::string::npos) tab = line.size();
    // Empty pieces are skipped, so two TABs in a row yield no empty path.
    if (tab > start) chosen.emplace_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  return chosen;
}

}  // namespace

host::DialogResponder dialog_answers_from(const std::filesystem::path& answers_file) {
  auto queue = std::make_shared<Queue>();
  queue->file = answers_file;
  return [queue](const host::DialogRequest&) {
    std::lock_guard lock(queue->mutex);
    const std::vector<std::string> lines = lines_of(core::read_file(queue->file));
    // The throw leaves next unchanged, so a line appended later answers the following dialog.
    if (queue->next >= lines.size()) throw host::HostError("no queued dialog answer in " + queue->file.string());
    return paths_of(lines[queue->next++]);
  };
}

std::optional<host::DialogResponder> automation_dialog_answers() {
  const char* file = std::getenv(ANSWERS_ENV);
  if (!file || !*file) return std::nullopt;
  return dialog_answers_from(file);
}

}  // namespace lexo

// Preparation of the settings, the components and the database before the first call.
#include "lexo_app/methods/prepare.h"

#include "core/text.h"
#include "faq/api.h"
#include "faq/exchange.h"
#include "lexo_app/exchange/csv_import.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/settings/log.h"
#include "lexo_app/store/db.h"
#include "lexo_app/sync/sync_round.h"
#include "lexo_app/store/memory_model.h"
#include "lexo_app/store/memory_params.h"

#include <exception>
#include <string>

namespace lexo {

namespace {

constexpr const char* FAQ_SETUP_FAILED = "[faq] 準備できなかったため FAQ なしで続けます: ";
constexpr const char* FAQ_SEED_FAILED = "[faq] 初期FAQを取り込めませんでした: ";
constexpr const char* PARAMS_DEFAULTED = "[settings] memory_params を読めないため既定の値を使います: ";

// The FAQ tab only helps: whatever goes wrong in its set-up, the program runs without it.
void attach_faq(Api& api) {
  try {
    faq::SetupArgs a;
    a.app = APP_TITLE;
    a.version = APP_VERSION;
    a.db_path = db_path().string();
    a.table = "faq";
    a.here = base_dir().string();
    a.bundle = bundle_dir().value_or(base_dir()).string();
    a.log = [](std::string_view line) { log_write(line); };
    faq::setup(a);
    faq::attach(api.registry(), [&api] { return api.window_or_null(); });
  } catch (const std::exception& e) {
    log_write(FAQ_SETUP_FAILED + std::string(e.what()));
  }
}

void seed_faq() {
  try {
    faq::seed_if_new();
  } catch (const std::exception& e) {
    log_write(FAQ_SEED_FAILED + std::string(e.what()));
  }
}

}  // namespace

StudySettings study_settings() {
  StudySettings s;
  s.retention = accepted_retention(conf_float("review_retention", s.retention));
  const ReadParams params = read_memory_params(conf("memory_params"));
  if (!params.problem.empty()) log_write(PARAMS_DEFAULTED + params.problem);
  s.memory_params = params.w;
  s.speak_lang = conf("speak_lang");
  s.speak_voice = core::trim(conf("speak_voice"));
  s.speak_rate = conf_float("speak_rate", s.speak_rate);
  s.speak_auto = conf_bool("speak_auto");
  s.speak_leadin = conf_int("speak_leadin", s.speak_leadin);
  s.test_count = conf_int("test_count", s.test_count);
  s.new_per_day = norm_new_per_day(json(conf("new_per_day")), s.new_per_day);
  s.list_chunk = conf_int("list_chunk", s.list_chunk);
  s.export_dir = path_of("export_dir", "export");
  return s;
}

std::unique_ptr<Collection> open_collection() { return std::make_unique<Collection>(db_path(), study_settings()); }

void prepare_settings(Api& api) {
  load_config();
  api.set_collection(open_collection());
  attach_faq(api);
}

void prepare_database(Api& api) {
  // A collection that syncs gets its cards from the other machines: sample cards put into an
  // empty one would go out to every machine.
  if (sync_folder(api.collection()).empty()) {
    auto db = api.collection().connect();
    seed_if_empty(api.collection(), db);
  }
  seed_faq();
}

void prepare(Api& api) {
  prepare_settings(api);
  prepare_database(api);
}

}  // namespace lexo

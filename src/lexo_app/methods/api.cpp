// The bridge methods, one line each, in the order the page's method list publishes them;
// insert a new method at its place in that order. Private helpers ("_" names) follow.
#include "lexo_app/methods/api.h"

#include "bridge/traced.h"
#include "lexo_app/exchange/csv_export.h"
#include "lexo_app/exchange/csv_import.h"
#include "lexo_app/exchange/csv_mapped.h"
#include "lexo_app/exchange/xlsx_export.h"
#include "lexo_app/study/editing.h"
#include "lexo_app/methods/feedback_glue.h"
#include "lexo_app/info/handoff.h"
#include "lexo_app/info/info.h"
#include "lexo_app/settings/log.h"
#include "lexo_app/study/prefs.h"
#include "lexo_app/study/quiz_records.h"
#include "lexo_app/study/quiz_select.h"
#include "lexo_app/study/review_plan.h"
#include "lexo_app/study/words.h"

namespace lexo {

Api::Api() {
  add("ping", {}, [](const Args&) { return ping(); });
  add("bootstrap", {}, [](const Args&) { return bootstrap(); });
  add("list_words", {arg("q", ""), arg("only", ""), arg("limit", 0), arg("level", "")},
      [](const Args& a) { return bridge::Reply::from_text(list_words_text(a[0], a[1], a[2], a[3])); });
  add("word_detail", {arg("wid")}, [](const Args& a) { return word_detail(a[0]); });
  add("toggle_check", {arg("wid"), arg("on")}, [](const Args& a) { return toggle_check(a[0], a[1]); });
  add("save_voice", {arg("name")}, [](const Args& a) { return save_voice(a[0]); });
  add("save_test_pref", {arg("kind"), arg("order"), arg("pick"), arg("count"), arg("level")},
      [](const Args& a) { return save_test_pref(a[0], a[1], a[2], a[3], a[4]); });
  add("test_pref", {arg("kind", "単語")}, [](const Args& a) { return test_pref(a[0]); });
  add("save_rate", {arg("rate")}, [](const Args& a) { return save_rate(a[0]); });
  add("clear_checks", {}, [](const Args&) { return clear_checks(); });
  add("next_reg_no", {}, [](const Args&) { return next_reg_no(); });
  add("save_word", {arg("m")}, [](const Args& a) { return save_word(a[0]); });
  add("delete_words", {arg("ids")}, [](const Args& a) { return delete_words(a[0]); });
  add("test_start", {arg("kind", "単語"), arg("order", "登録No順"), arg("pick", "ぜんぶ"), arg("count", ""), arg("level", "")},
      [](const Args& a) { return bridge::Reply::from_text(test_start_text(a[0], a[1], a[2], a[3], a[4])); });
  add("test_answer", {arg("reg_no"), arg("branch_no"), arg("kind"), arg("result")},
      [](const Args& a) { return test_answer(a[0], a[1], a[2], a[3]); });
  add("test_undo", {arg("reg_no"), arg("branch_no"), arg("kind")},
      [](const Args& a) { return test_undo(a[0], a[1], a[2]); });
  add("test_log", {arg("kind", ""), arg("d_from", ""), arg("d_to", ""), arg("limit", 0)},
      [](const Args& a) { return test_log(a[0], a[1], a[2], a[3]); });
  add("clear_tests", {arg("kind", "")}, [](const Args& a) { return clear_tests(a[0]); });
  add("review_forecast", {arg("kind", "")}, [](const Args& a) { return review_forecast(a[0]); });
  add("study_calendar", {arg("kind", "")}, [](const Args& a) { return study_calendar(a[0]); });
  add("pick_csv", {}, [this](const Args&) { return pick_csv(window_); });
  add("import_csv", {arg("path"), arg("overwrite", true)}, [](const Args& a) { return import_csv(a[0], a[1]); });
  add("preview_csv", {arg("path"), arg("mapping", nullptr), arg("overwrite", true), arg("first_row_is_header", nullptr)},
      [](const Args& a) { return preview_csv(a[0], a[1], a[2], a[3]); });
  add("import_csv_mapped", {arg("path"), arg("mapping", nullptr), arg("overwrite", true), arg("first_row_is_header", nullptr)},
      [](const Args& a) { return import_csv_mapped(a[0], a[1], a[2], a[3]); });
  add("import_progress", {}, [](const Args&) { return import_progress(); });
  add("export_csv", {arg("what", "words")}, [](const Args& a) { return export_csv(a[0]); });
  add("export_xlsx", {arg("what", "words")}, [](const Args& a) { return export_xlsx(a[0]); });
  add("export_template", {}, [](const Args&) { return export_template(); });
  add("about", {}, [this](const Args&) { return about(registry_); });
  add("manual", {}, [](const Args&) { return manual(); });
  add("data_status", {}, [](const Args&) { return data_status(); });
  add("backup", {}, [](const Args&) { return backup(); });
  add("fb_info", {}, [](const Args&) { return fb_info(); });
  add("fb_capture", {arg("mode", "window")}, [this](const Args& a) { return fb_capture(window_, a[0]); });
  add("fb_pick_images", {}, [this](const Args&) { return fb_pick_images(window_); });
  add("fb_send", {arg("payload")}, [](const Args& a) { return fb_send(a[0]); });
  add("fb_reveal_config", {}, [this](const Args&) { return fb_reveal_config(registry_); });
  add("reveal", {arg("path")}, [](const Args& a) { return reveal(a[0]); });
  add("copy_text", {arg("text")}, [this](const Args& a) { return copy_text(window_, a[0]); });
  add("open_folder", {arg("which", "export")}, [this](const Args& a) { return open_folder(registry_, a[0]); });

  add("_host_version", {}, [this](const Args&) { return json(host_version(window_)); });
}

void Api::add(const std::string& name, std::vector<bridge::Param> params, bridge::Method fn) {
  registry_.add(name, std::move(params), bridge::traced(name, std::move(fn), log_write));
}

json Api::call(const std::string& name, const json& args) const {
  return registry_.call_private(name, args);
}

}  // namespace lexo

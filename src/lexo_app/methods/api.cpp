// The bridge methods, one line each, in the order the page's method list publishes them;
// insert a new method at its place in that order. Private helpers ("_" names) follow.
#include "lexo_app/methods/api.h"

#include "bridge/traced.h"
#include "lexo_app/exchange/csv_export.h"
#include "lexo_app/exchange/csv_import.h"
#include "lexo_app/exchange/csv_mapped.h"
#include "lexo_app/exchange/xlsx_export.h"
#include "lexo_app/study/editing.h"
#include "lexo_app/study/memory_fit.h"
#include "lexo_app/methods/feedback_glue.h"
#include "lexo_app/methods/pick_folder.h"
#include "lexo_app/methods/prepare.h"
#include "lexo_app/info/handoff.h"
#include "lexo_app/info/info.h"
#include "lexo_app/settings/log.h"
#include "lexo_app/study/prefs.h"
#include "lexo_app/study/quiz_records.h"
#include "lexo_app/study/quiz_modes.h"
#include "lexo_app/study/quiz_select.h"
#include "lexo_app/study/daily_prefs.h"
#include "lexo_app/study/grade_hints.h"
#include "lexo_app/study/review_plan.h"
#include "lexo_app/study/today_plan.h"
#include "lexo_app/study/words.h"
#include "lexo_app/study/zoom_pref.h"
#include "lexo_app/sync/sync_round.h"

namespace lexo {

// Opens the collection first and then fills the table. The lambdas capture this and ask for
// collection() and window_ at the time of the call, so a collection or window set later is the one
// used. That capture also means an Api must stay where it was built. Arguments arrive by position:
// a[0] is the first arg in the list, so a parameter inserted in the middle shifts every index
// after it.
Api::Api() : collection_(open_collection()) {
  add("ping", {}, [](const Args&) { return ping(); });
  add("bootstrap", {}, [this](const Args&) { return bootstrap(collection()); });
  add("today", {}, [this](const Args&) { return today(collection()); });
  add("today_plan", {arg("kind", "")}, [this](const Args& a) { return today_plan(collection(), a[0]); });
  // The list comes as text and the reply is built from that text, not from a json value as in most
  // methods here; test_start does the same.
  add("list_words",
      {arg("q", ""), arg("only", ""), arg("limit", 0), arg("level", ""), arg("order", ""), arg("offset", 0)},
      [this](const Args& a) {
        return bridge::Reply::from_text(list_words_text(collection(), a[0], a[1], a[2], a[3], a[4], a[5]));
      });
  add("word_detail", {arg("wid")}, [this](const Args& a) { return word_detail(collection(), a[0]); });
  add("toggle_check", {arg("wid"), arg("on")},
      [this](const Args& a) { return toggle_check(collection(), a[0], a[1]); });
  add("save_voice", {arg("name")}, [this](const Args& a) { return save_voice(collection(), a[0]); });
  // Only mode has a fall-back here, so a caller that leaves it out is served while one that omits
  // the other five is not.
  add("save_test_pref", {arg("kind"), arg("order"), arg("pick"), arg("count"), arg("level"), arg("mode", "")},
      [this](const Args& a) { return save_test_pref(collection(), a[0], a[1], a[2], a[3], a[4], a[5]); });
  add("test_pref", {arg("kind", "単語")}, [this](const Args& a) { return test_pref(collection(), a[0]); });
  add("save_rate", {arg("rate")}, [this](const Args& a) { return save_rate(collection(), a[0]); });
  add("save_zoom", {arg("level")}, [this](const Args& a) {
    // Saved first, then applied. The window takes the zoom from the saved answer, not the level
    // the page sent, so both agree on the figure. A refused save, or no window yet, leaves the
    // zoom alone.
    json saved = save_zoom(collection(), a[0]);
    if (saved["ok"] == true && window_) window_->set_zoom(saved["zoom"].get<double>());
    return saved;
  });
  add("save_new_per_day", {arg("count")}, [this](const Args& a) { return save_new_per_day(collection(), a[0]); });
  add("save_sheet_hides", {arg("which")}, [this](const Args& a) { return save_sheet_hides(collection(), a[0]); });
  add("clear_checks", {}, [this](const Args&) { return clear_checks(collection()); });
  add("next_reg_no", {}, [this](const Args&) { return next_reg_no(collection()); });
  add("save_word", {arg("m")}, [this](const Args& a) { return save_word(collection(), a[0]); });
  add("delete_words", {arg("ids")}, [this](const Args& a) { return delete_words(collection(), a[0]); });
  // Each parameter has a fall-back, so a call without arguments is valid. The order must match
  // both the argument list of test_start_text and the indices in the lambda.
  add("test_start",
      {arg("kind", "単語"), arg("order", "登録No順"), arg("pick", "ぜんぶ"), arg("count", ""), arg("level", ""),
       arg("mode", "")},
      [this](const Args& a) {
        return bridge::Reply::from_text(test_start_text(collection(), a[0], a[1], a[2], a[3], a[4], a[5]));
      });
  add("quiz_choices", {arg("reg_no"), arg("branch_no"), arg("direction", "英→和")},
      [this](const Args& a) { return quiz_choices(collection(), a[0], a[1], a[2]); });
  add("quiz_cloze", {arg("reg_no"), arg("branch_no")},
      [this](const Args& a) { return quiz_cloze(collection(), a[0], a[1]); });
  add("quiz_grade",
      {arg("reg_no"), arg("branch_no"), arg("kind", "単語"), arg("mode", ""), arg("typed", ""), arg("helps", 0)},
      [this](const Args& a) { return quiz_grade(collection(), a[0], a[1], a[2], a[3], a[4], a[5]); });
  add("test_answer", {arg("reg_no"), arg("branch_no"), arg("kind"), arg("result"), arg("mode", "")},
      [this](const Args& a) { return test_answer(collection(), a[0], a[1], a[2], a[3], a[4]); });
  add("test_undo", {arg("reg_no"), arg("branch_no"), arg("kind"), arg("uid", "")},
      [this](const Args& a) { return test_undo(collection(), a[0], a[1], a[2], a[3]); });
  add("grade_hints", {arg("reg_no"), arg("branch_no"), arg("kind")},
      [this](const Args& a) { return grade_hints(collection(), a[0], a[1], a[2]); });
  // The fall-back for mode is null, not "" as in the other methods, so test_log can tell a mode
  // left out from an empty one.
  add("test_log", {arg("kind", ""), arg("d_from", ""), arg("d_to", ""), arg("limit", 0), arg("mode", nullptr)},
      [this](const Args& a) { return test_log(collection(), a[0], a[1], a[2], a[3], a[4]); });
  add("clear_tests", {arg("kind", "")}, [this](const Args& a) { return clear_tests(collection(), a[0]); });
  add("review_forecast", {arg("kind", "")}, [this](const Args& a) { return review_forecast(collection(), a[0]); });
  add("study_calendar", {arg("kind", "")}, [this](const Args& a) { return study_calendar(collection(), a[0]); });
  add("fit_memory_model", {}, [this](const Args&) { return fit_memory_model(collection()); });
  // Each call has its own worker thread, so the page can ask for progress, or cancel, while a
  // fit_memory_model call is still running.
  add("fit_progress", {}, [this](const Args&) { return fit_progress(collection()); });
  // Takes neither the collection nor this, so whatever it acts on is held outside Api.
  add("fit_cancel", {}, [](const Args&) { return fit_cancel(); });
  add("apply_memory_params", {arg("params", nullptr)},
      [this](const Args& a) { return apply_memory_params(collection(), a[0]); });
  // The window is handed over as it is at the time of the call and is null until set_window has
  // run.
  add("pick_csv", {}, [this](const Args&) { return pick_csv(window_); });
  add("import_csv", {arg("path"), arg("overwrite", true), arg("add_same_word", true)},
      [this](const Args& a) { return import_csv(collection(), a[0], a[1], a[2]); });
  // Takes the same parameters, with the same fall-backs, as import_csv_mapped below. Keep the two
  // lists in step, so that one set of arguments means the same in the preview and in the import.
  // Null for first_row_is_header differs from false: it says the caller made no choice.
  add("preview_csv",
      {arg("path"), arg("mapping", nullptr), arg("overwrite", true), arg("first_row_is_header", nullptr),
       arg("add_same_word", true)},
      [this](const Args& a) { return preview_csv(collection(), a[0], a[1], a[2], a[3], a[4]); });
  add("import_csv_mapped",
      {arg("path"), arg("mapping", nullptr), arg("overwrite", true), arg("first_row_is_header", nullptr),
       arg("add_same_word", true)},
      [this](const Args& a) { return import_csv_mapped(collection(), a[0], a[1], a[2], a[3], a[4]); });
  // Works without the collection, so the progress it reports is not Api's state. It can be called
  // while an import occupies another worker thread.
  add("import_progress", {}, [](const Args&) { return import_progress(); });
  add("export_csv", {arg("what", "words")}, [this](const Args& a) { return export_csv(collection(), a[0]); });
  // Shares its parameter and fall-back with export_csv, so the same argument can be given to
  // either format.
  add("export_xlsx", {arg("what", "words")}, [this](const Args& a) { return export_xlsx(collection(), a[0]); });
  add("export_template", {}, [this](const Args&) { return export_template(collection()); });
  // Gets the registry as well, because about calls "_host_version" through it; that entry is added
  // at the end of this constructor.
  add("about", {}, [this](const Args&) { return about(registry_, collection()); });
  add("manual", {}, [](const Args&) { return manual(); });
  add("data_status", {}, [this](const Args&) { return data_status(collection()); });
  add("backup", {}, [this](const Args&) { return backup(collection()); });
  add("fb_info", {}, [](const Args&) { return fb_info(); });
  // A null window is allowed: fb_capture then passes the component an empty window list.
  add("fb_capture", {arg("mode", "window")}, [this](const Args& a) { return fb_capture(window_, a[0]); });
  add("fb_pick_images", {}, [this](const Args&) { return fb_pick_images(window_); });
  add("fb_send", {arg("payload")}, [](const Args& a) { return fb_send(a[0]); });
  add("fb_reveal_config", {}, [this](const Args&) { return fb_reveal_config(registry_); });
  // open_folder and fb_reveal_config call this entry by its name with one path. Renaming it, or
  // adding a parameter without a fall-back, breaks both, and the compiler would not notice.
  add("reveal", {arg("path")}, [](const Args& a) { return reveal(a[0]); });
  add("copy_text", {arg("text")}, [this](const Args& a) { return copy_text(window_, a[0]); });
  // The fall-back "export" lands in open_folder's last case, which also takes any word it does not
  // know.
  add("open_folder", {arg("which", "export")}, [this](const Args& a) { return open_folder(registry_, a[0]); });
  add("sync_status", {}, [this](const Args&) { return sync_status(collection()); });
  add("sync_now", {}, [this](const Args&) { return sync_now(collection()); });
  add("sync_first_machine", {}, [this](const Args&) { return sync_first_machine(collection()); });
  add("sync_decide", {arg("file"), arg("choice")},
      [this](const Args& a) { return sync_decide(collection(), a[0], a[1]); });
  add("save_sync_folder", {arg("folder")}, [this](const Args& a) {
    // The folder is saved before the runner is woken, since a runner woken earlier could still
    // find the old one. A refused save, or a program that set no runner, wakes nothing.
    json saved = save_sync_folder(collection(), a[0]);
    // The window's runner takes up the new folder, and its watch, at once.
    if (saved["ok"] == true && sync_runner_) sync_runner_->wake();
    return saved;
  });
  add("pick_sync_folder", {arg("current", "")}, [this](const Args& a) { return pick_sync_folder(window_, a[0]); });

  // The wrapping in json turns the plain string into a reply value. Before the window exists the
  // answer is the fall-back version text.
  add("_host_version", {}, [this](const Args&) { return json(host_version(window_)); });
}

// Every entry goes through here, so calls made by name from other methods are logged like calls
// from the page. The name serves twice, as the key in the table and as the label for the trace,
// and so is not moved; the parameters and the function are handed on.
void Api::add(const std::string& name, std::vector<bridge::Param> params, bridge::Method fn) {
  registry_.add(name, std::move(params), bridge::traced(name, std::move(fn), log_write));
}

// The arguments are a JSON array in the order of the method's parameters: call("reveal",
// json::array({"/tmp"})) gives the lambda "/tmp" as a[0]. The empty default suits methods whose
// parameters all have fall-backs.
json Api::call(const std::string& name, const json& args) const { return registry_.call_private(name, args); }

}  // namespace lexo

/*
 * Implements the dialog calls that all backends share. Each one packs its arguments into a
 * DialogRequest, and answer() passes it either to the responder installed on the host or to the
 * backend's show_dialog. The resulting list of paths is then reduced to what the caller expects: a
 * list, one path or a yes/no.
 */
#include "host/host.h"

namespace host {

void Host::set_dialog_responder(DialogResponder responder) { responder_ = std::move(responder); }

namespace {

// Takes the fallback as a function because show_dialog is protected: the lambdas made inside
// Window's methods may call it, this free function may not.
DialogAnswer answer(Window& w, const DialogRequest& request,
                    const std::function<DialogAnswer(const DialogRequest&)>& show) {
  const DialogResponder& responder = w.host().dialog_responder();
  return responder ? responder(request) : show(request);
}

}  // namespace

DialogAnswer Window::open_dialog(const std::string& title, const std::vector<FileFilter>& filters, bool multiple) {
  DialogRequest r;
  r.kind = DialogRequest::Kind::open;
  r.title = title;
  r.filters = filters;
  r.multiple = multiple;
  DialogAnswer chosen = answer(*this, r, [this](const DialogRequest& q) { return show_dialog(q); });
  // A responder is not bound by the flag; if it answers with two files for a single choice, only
  // the first is kept.
  if (!multiple && chosen.size() > 1) chosen.resize(1);
  return chosen;
}

std::optional<std::filesystem::path> Window::save_dialog(const std::string& title, const std::string& proposed_name,
                                                         const std::optional<std::filesystem::path>& start_dir,
                                                         const std::vector<FileFilter>& filters) {
  DialogRequest r;
  r.kind = DialogRequest::Kind::save;
  r.title = title;
  r.filters = filters;
  r.proposed_name = proposed_name;
  r.start_dir = start_dir;
  DialogAnswer chosen = answer(*this, r, [this](const DialogRequest& q) { return show_dialog(q); });
  // Cancelling is not an error: the caller gets nullopt, as in folder_dialog.
  if (chosen.empty()) return std::nullopt;
  return chosen.front();
}

std::optional<std::filesystem::path> Window::folder_dialog(const std::string& title,
                                                           const std::optional<std::filesystem::path>& start_dir) {
  DialogRequest r;
  r.kind = DialogRequest::Kind::folder;
  r.title = title;
  r.start_dir = start_dir;
  DialogAnswer chosen = answer(*this, r, [this](const DialogRequest& q) { return show_dialog(q); });
  if (chosen.empty()) return std::nullopt;
  return chosen.front();
}

bool Window::confirm(const std::string& title, const std::string& question) {
  DialogRequest r;
  r.kind = DialogRequest::Kind::confirm;
  r.title = title;
  r.question = question;
  // Only the presence of an entry counts, not its text.
  return !answer(*this, r, [this](const DialogRequest& q) { return show_dialog(q); }).empty();
}

Window& require_window(Window* window) {
  if (!window) throw HostError("画面がまだ開いていません");
  return *window;
}

}  // namespace host

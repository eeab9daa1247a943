/*
 * Delivers a report by mail in one of three ways and reports the outcome as a ChannelResult.
 * send_mail settles recipient, subject and body, then picks SMTP, a draft in the mail program, or
 * a draft file opened through the desktop. The draft file is also the fallback when the mail
 * program can't take the draft, whereas an SMTP failure is reported directly. Delivery helpers
 * signal failure by throwing, and send_mail turns that into a message.
 */
#include "feedback/mail.h"

#include "feedback/failure.h"
#include "feedback/message.h"
#include "feedback/report.h"

#include "core/paths.h"
#include "core/text.h"
#include "platform/mail_desktop.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace feedback {
namespace {

namespace fs = std::filesystem;

inline constexpr const char* NO_RECIPIENT = "宛先が設定されていません（feedback.ini の mail_to）";
inline constexpr const char* CANNOT_SEND = "メールを送れません: ";
// The draft opens in whatever mail program the desktop uses, so the text names none.
inline constexpr const char* DRAFT_OPENED = "メールソフトの下書きを開きました。内容を確かめて送信してください。";
inline constexpr const char* EML_CANNOT_WRITE = "下書きファイルを作れません: ";
inline constexpr const char* VIA_FALLBACK = "xdg-open 経由";
inline constexpr const char* EML_MIME_TYPE = "message/rfc822";
// Limits both the wait for the mail program and the wait for the desktop's handler.
constexpr std::chrono::seconds SHELL_WAIT{20};

// Shared between _shell_open and its worker thread; the mutex guards the other members.
struct OpenSlot {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool opened = false;
  std::string why;
};

std::string eml_message(const std::string& program, const std::string& via, const std::string& path) {
  std::string text = "メールの下書きを開きました";
  if (!program.empty()) text += "（" + program + "）";
  if (!via.empty()) text += "／" + via;
  return text + "。内容を確かめて送信してください。／窓が出てこないときは、この下書きを直接開いてください: " + path;
}

}  // namespace

std::string _send_draft(const std::string& subject, const std::string& to, const std::string& cc,
                        const std::string& body, const std::vector<StoredFile>& files) {
  // There is no sender in this draft: mail_from reaches only the SMTP and draft file routes.
  platform::MailDraft draft{to, cc, subject, body, {}};
  for (const auto& f : files) draft.attachments.push_back(f.path);
  platform::compose_mail(draft, SHELL_WAIT);
  return DRAFT_OPENED;
}

std::string _shell_open(const std::string& path) {
  // The desktop's handler runs on a thread of its own that may outlive the wait; the slot
  // lives as long as either side holds it.
  auto slot = std::make_shared<OpenSlot>();
  std::thread([slot, path] {
    std::string why;
    bool opened = false;
    // An exception leaving a thread's function would end the process, so it is kept as the reason
    // text instead.
    try {
      opened = platform::open_with_default_app(path, why);
    } catch (const std::exception& e) {
      why = failure_text(e);
    }
    // Taken only after the handler has returned; holding it during the call would keep the waiting
    // side from timing out.
    std::lock_guard lock(slot->mutex);
    slot->opened = opened;
    slot->why = why;
    slot->finished = true;
    slot->done.notify_all();
  }).detach();

  // Stays the reason if the wait times out; a handler that finishes in time replaces it with its
  // own.
  std::string why = "応答がありません";
  {
    std::unique_lock lock(slot->mutex);
    // The predicate covers a worker that finished before the wait began, as well as spurious
    // wakeups.
    if (slot->done.wait_for(lock, SHELL_WAIT, [&] { return slot->finished; })) {
      if (slot->opened) return "";
      why = slot->why;
    }
  }
  try {
    platform::start_xdg_open(path);
  } catch (const std::exception& e) {
    throw DraftError(std::string(e.what()) + "／既定のアプリ: " + why);
  }
  return VIA_FALLBACK;
}

// The name only decorates the message, so a failed lookup yields "" and eml_message leaves the
// brackets out.
std::string _assoc_exe(const std::string& mime_type) {
  try {
    return platform::default_app_name(mime_type);
  } catch (const std::exception&) {
    return "";
  }
}

std::string _send_eml(const std::string& subject, const std::string& to, const std::string& cc,
                      const std::string& sender, const std::string& body, const std::vector<StoredFile>& files,
                      const std::string& folder, const Settings& cfg) {
  // Without a report folder the draft goes straight into the archive's base folder.
  fs::path dir = folder.empty() ? fs::path(_save_dir(cfg)) : fs::path(folder);
  fs::path path = dir / DRAFT_FILE;
  try {
    fs::create_directories(dir);
    core::write_file(path, _eml_bytes(subject, to, cc, sender, body, files));
  } catch (const std::exception& e) {
    throw DraftError(EML_CANNOT_WRITE + std::string(e.what()));
  }
  std::string via;
  try {
    via = _shell_open(path.string());
  } catch (const std::exception& e) {
    // The draft is already written at this point, so its path is given for the user to open by
    // hand.
    throw DraftError("下書きを開けません（" + std::string(e.what()) + "）\n作った下書き: " + path.string());
  }
  return eml_message(_assoc_exe(EML_MIME_TYPE), via, path.string());
}

ChannelResult send_mail(const json& payload, const Settings& cfg, const std::optional<std::string>& subject,
                        const std::optional<std::string>& body, const std::vector<StoredFile>& files,
                        const std::string& folder) {
  std::string to = core::trim(cfg["mail_to"]);
  if (to.empty()) return {false, NO_RECIPIENT};
  std::string cc = core::trim(cfg["mail_cc"]);
  std::string sender = core::trim(cfg["mail_from"]);
  // An empty subject is rebuilt from the payload, but an empty body that was passed in is kept as
  // it is.
  std::string subj = subject && !subject->empty() ? *subject : build_subject(payload, cfg);
  std::string text = body ? *body : build_body(payload, cfg);

  std::string method = _mail_method(cfg["mail_method"]);
  try {
    if (method == "smtp") return {true, _send_smtp(cfg, subj, to, cc, sender, text, files)};
    // On failure control leaves this block and reaches _send_eml below, as it does for any method
    // other than "smtp" and "draft".
    if (method == "draft") {
      try {
        return {true, _send_draft(subj, to, cc, text, files)};
      } catch (const std::exception&) {
        // No mail program could take the draft: the draft file serves instead, without a word.
      }
    }
    return {true, _send_eml(subj, to, cc, sender, text, files, folder, cfg)};
  } catch (const std::exception& e) {
    return {false, CANNOT_SEND + failure_text(e)};
  }
}

}  // namespace feedback

#include "feedback/send.h"
#include "core/json_value.h"

#include "feedback/archive.h"
#include "feedback/mail.h"
#include "feedback/report.h"
#include "feedback/teams.h"

#include "core/text.h"

namespace feedback {
namespace {

inline constexpr const char* NO_CHANNEL = "送り先が選ばれていません";
inline constexpr const char* NO_TITLE = "標題を入れてください";
inline constexpr const char* NO_BODY = "本文を入れてください";

bool chosen(const json& payload, const char* key, const std::string& setting) {
  auto targets = payload.find("targets");
  if (targets != payload.end() && targets->is_object()) {
    auto it = targets->find(key);
    if (it != targets->end()) return core::nonempty_truth(*it);
  }
  return _as_bool(setting, true);
}

}  // namespace

json send(const json& given) {
  json payload = given.is_object() ? given : json::object();
  auto cfg = reload_config();
  bool mail = chosen(payload, "mail", (*cfg)["send_mail"]);
  bool teams = chosen(payload, "teams", (*cfg)["send_teams"]);
  auto refuse = [](const char* message) { return json{{"ok", false}, {"message", message}}; };
  if (!mail && !teams) return refuse(NO_CHANNEL);
  if (_fields(payload, *cfg).title.empty()) return refuse(NO_TITLE);
  if (core::trim(payload_text(payload, "body").value_or("")).empty()) return refuse(NO_BODY);

  std::string subject = build_subject(payload, *cfg);
  std::string body = build_body(payload, *cfg);
  StoreResult stored = _store(payload, subject, body, *cfg);

  json result;
  result["ok"] = false;
  result["subject"] = subject;
  result["folder"] = stored.folder;
  result["images"] = stored.files.size();
  result["notes"] = stored.notes;
  std::vector<ChannelResult> outcomes;
  if (mail) {
    outcomes.push_back(send_mail(payload, *cfg, subject, body, stored.files, stored.folder));
    result["mail"] = outcomes.back().to_json();
  }
  if (teams) {
    outcomes.push_back(send_teams(payload, *cfg, subject, int(stored.files.size())));
    result["teams"] = outcomes.back().to_json();
  }
  bool ok = !outcomes.empty();
  std::vector<std::string> lines;
  for (const auto& o : outcomes) {
    ok &= o.ok;
    lines.push_back(o.message);
  }
  if (!stored.folder.empty()) lines.push_back("控え: " + stored.folder);
  for (const auto& n : stored.notes) lines.push_back(n);
  std::vector<std::string> shown;
  for (auto& l : lines)
    if (!l.empty()) shown.push_back(l);
  result["ok"] = ok;
  result["message"] = core::join(shown, "\n");
  return result;
}

}  // namespace feedback

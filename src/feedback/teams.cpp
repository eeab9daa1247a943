/*
 * Turns a feedback report into one JSON document and posts it over HTTPS. The settings, or failing
 * them the URL's host, choose one of three layouts; the payload builder fills that layout and the
 * result is serialized to ASCII before the request is made. The transfer keeps only the head of
 * the server's answer, for use in an error message. Configuration errors and failed transfers come
 * back to the caller as a result with a message.
 */
#include "feedback/teams.h"

#include "feedback/curl_easy.h"
#include "feedback/failure.h"
#include "feedback/report.h"

#include "core/codec.h"
#include "core/text.h"

namespace feedback {
namespace {

inline constexpr const char* NO_URL = "Teams の URL が設定されていません（feedback.ini の teams_url）";
inline constexpr const char* PLAIN_HTTP =
    "Teams へ送れません: URL が http です。https:// で始まる URL にしてください（feedback.ini の teams_url）";
inline constexpr const char* NOT_FILLED = "（未記入）";
constexpr long TIMEOUT_S = 30;
constexpr size_t ANSWER_LIMIT = 400;
// The two Office 365 connector (Incoming Webhook) hosts: they take the MessageCard format.
const char* const CONNECTOR_HOSTS[] = {"outlook.office.com", "webhook.office.com"};

// The text is trimmed and lower-cased before an exact comparison, so the words passed in must
// already be in lower case: " Card " matches "card".
bool shape_word(std::string_view text, std::initializer_list<const char*> words) {
  std::string w = core::to_lower(core::trim(text));
  for (const char* x : words)
    if (w == x) return true;
  return false;
}

// Works one character at a time, so the "&" of an entity just written is not escaped again.
std::string html_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      default: out += c;
    }
  }
  return out;
}

// Yields one part more than there are line feeds: "a\n" gives "a" and "", and an empty text gives
// one empty part. Blank lines therefore survive a later join.
std::vector<std::string> split_at_lf(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    parts.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) return parts;
    start = nl + 1;
  }
}

struct Answer {
  std::string head;  // at most ANSWER_LIMIT bytes
  bool cut = false;
};

// Keeps the first bytes of the answer and stops reading there.
size_t keep_head(char* data, size_t size, size_t nmemb, void* userp) {
  auto* a = static_cast<Answer*>(userp);
  size_t n = size * nmemb;
  // The head never grows past the limit, so this cannot wrap below zero. With 300 bytes held and
  // 200 arriving, room is 100: 100 are appended and the answer counts as cut. One that ends at
  // exactly 400 is not cut.
  size_t room = ANSWER_LIMIT - a->head.size();
  a->head.append(data, std::min(n, room));
  if (n > room) {
    a->cut = true;
    // Any count other than n makes libcurl abort with CURLE_WRITE_ERROR; cut lets post() tell this
    // deliberate stop from a real failure.
    return 0;
  }
  return n;
}

// POSTs the JSON; returns the final status and the head of the answer.
long post(const std::string& url, const std::string& body, const std::string& proxy, Answer& answer) {
  char errors[CURL_ERROR_SIZE];
  CurlHandle handle = new_curl(errors);
  CURL* c = handle.get();
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
  // "Expect:" with no value removes the header libcurl might otherwise add, which would make it
  // wait for a 100 reply before sending the body.
  for (const char* h : {"Content-Type: application/json", "Expect:"}) {
    curl_slist* next = curl_slist_append(headers.get(), h);
    if (!next) throw TeamsError("要求を準備できません");
    // The append returns the head of the same list, so ownership is let go before it is taken
    // again; a plain reset would free the list still in use. When the append fails, headers still
    // owns the earlier entries and frees them.
    headers.release();
    headers.reset(next);
  }
  std::string agent = std::string("feedback/") + MODULE_VERSION;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  // libcurl keeps this pointer and does not copy the bytes, so body must stay alive and unchanged
  // until the transfer ends.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
  // A redirect of a POST is not followed: it comes back as its own status.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Limits the whole transfer, connecting included.
  curl_easy_setopt(c, CURLOPT_TIMEOUT, TIMEOUT_S);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, TIMEOUT_S);
  // Without a proxy setting libcurl follows the proxy environment variables.
  if (!proxy.empty()) curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep_head);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  CURLcode rc = curl_easy_perform(c);
  // A transfer stopped by keep_head still counts as answered: the status line came before the
  // body, so the code can be read below.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && answer.cut)) throw TeamsError(curl_failure(rc, errors));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

// A recognized word in the setting wins over the URL. An empty or unknown word falls through to
// the host test, and a host that is no connector gets "adaptive".
std::string _teams_shape(const Settings& cfg, const std::string& url) {
  const std::string& word = cfg["teams_format"];
  if (shape_word(word, {"カード", "card", "messagecard", "コネクタ"})) return "card";
  if (shape_word(word, {"アダプティブ", "adaptive", "workflows", "ワークフロー"})) return "adaptive";
  if (shape_word(word, {"文字だけ", "text", "テキスト"})) return "text";
  std::string host = core::to_lower(_host_of(url));
  // A substring test, so a subdomain such as "x.webhook.office.com" matches as well.
  for (const char* h : CONNECTOR_HOSTS)
    if (host.find(h) != std::string::npos) return "card";
  return "adaptive";
}

Rows teams_facts(const Fields& f) {
  Rows facts{{"種別", f.kind},
             {"アプリ", f.app + version_part(f.version)},
             {"対象機能", f.feature.empty() ? NOT_FILLED : f.feature}};
  // Only these three environment rows are passed on, in the order env_lines() gives them.
  for (const auto& row : env_lines())
    if (row.name == "PC名" || row.name == "ユーザー名" || row.name == "日時") facts.push_back(row);
  return facts;
}

// Any shape other than "text" and "card" gets the adaptive layout. The facts appear in both card
// layouts but are left out of plain text.
json _teams_payload(const std::string& shape, const std::string& subject, const Rows& facts, const std::string& text) {
  if (shape == "text") return json{{"text", subject + "\n\n" + text}};
  if (shape == "card") {
    json fact_list = json::array();
    for (const auto& f : facts) fact_list.push_back({{"name", f.name}, {"value", f.value}});
    // Each line is escaped before the join, so the "<br>" marks stay markup: "a<b\nc" becomes
    // "a&lt;b<br>c".
    std::vector<std::string> lines;
    for (const auto& line : split_at_lf(text)) lines.push_back(html_escape(line));
    json section;
    section["facts"] = fact_list;
    section["text"] = core::join(lines, "<br>");
    json card;
    card["@type"] = "MessageCard";
    card["@context"] = MESSAGECARD_CONTEXT;
    card["themeColor"] = "1A3A63";
    card["summary"] = subject;
    card["title"] = subject;
    card["sections"] = json::array({section});
    return card;
  }
  json fact_list = json::array();
  for (const auto& f : facts) fact_list.push_back({{"title", f.name}, {"value", f.value}});
  json heading;
  heading["type"] = "TextBlock";
  heading["size"] = "Medium";
  heading["weight"] = "Bolder";
  heading["text"] = subject;
  heading["wrap"] = true;
  json fact_set;
  fact_set["type"] = "FactSet";
  fact_set["facts"] = fact_list;
  json body_text;
  body_text["type"] = "TextBlock";
  body_text["wrap"] = true;
  // Doubling each line feed makes every line a paragraph of its own: "a\nb" becomes "a\n\nb".
  body_text["text"] = core::replace_all(text, "\n", "\n\n");
  json content;
  content["$schema"] = ADAPTIVE_SCHEMA;
  content["type"] = "AdaptiveCard";
  content["version"] = "1.4";
  content["body"] = json::array({heading, fact_set, body_text});
  json attachment;
  attachment["contentType"] = "application/vnd.microsoft.card.adaptive";
  attachment["contentUrl"] = nullptr;
  attachment["content"] = content;
  json message;
  message["type"] = "message";
  message["attachments"] = json::array({attachment});
  return message;
}

// The -1 keeps the output on one line without indentation.
std::string teams_json_text(const json& body) { return body.dump(-1, ' ', true); }

ChannelResult send_teams(const json& payload, const Settings& cfg, const std::optional<std::string>& subject,
                         int image_count) {
  std::string url = core::trim(cfg["teams_url"]);
  if (url.empty()) return {false, NO_URL};
  // The address itself is the secret that lets anyone post; it never travels in the clear.
  if (core::to_lower(url.substr(0, 7)) == "http://") return {false, PLAIN_HTTP};
  // A subject passed in is used as it is, even when empty; one is built only when none was given.
  std::string subj = subject ? *subject : build_subject(payload, cfg);
  // Trailing space goes first, so that exactly one blank line separates the text from the image
  // note. A payload without a body counts as empty text.
  std::string text = rtrim(payload_text(payload, "body").value_or(""));
  if (image_count > 0) text += "\n\n（画像 " + std::to_string(image_count) + " 枚はメールに添付しています）";
  std::string shape = _teams_shape(cfg, url);
  std::string body = teams_json_text(_teams_payload(shape, subj, teams_facts(_fields(payload, cfg)), text));
  try {
    Answer answer;
    long status = post(url, body, core::trim(cfg["proxy"]), answer);
    // Any 2xx is success; a redirect, not being followed, ends up as a failure with its own
    // number.
    if (status >= 200 && status <= 299) return {true, "Teams へ投稿しました（" + shape + "）"};
    // The cut at ANSWER_LIMIT counts bytes and may split a multi-byte character, so the decoding
    // has to tolerate a broken end.
    return {false, "Teams へ送れません（HTTP " + std::to_string(status) + "）" + core::decode_utf8_lossy(answer.head)};
  } catch (const std::exception& e) {
    return {false, "Teams へ送れません: " + failure_text(e)};
  }
}

}  // namespace feedback

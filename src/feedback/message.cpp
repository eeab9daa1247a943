#include "feedback/message.h"

#include "core/base64.h"
#include "core/paths.h"

#include <algorithm>

#include <gmime/gmime.h>

#include <memory>
#include <mutex>

namespace feedback {
namespace {

constexpr size_t MAX_LINE = 78;

template <typename T>
struct GUnref {
  void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

void init_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

size_t qp_length(const std::string& text) {
  GMimeEncoding state;
  g_mime_encoding_init_encode(&state, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  std::string out(g_mime_encoding_outlen(&state, text.size()) + 16, '\0');
  size_t n = g_mime_encoding_flush(&state, text.data(), text.size(), out.data());
  return n;
}

GMimeContentEncoding encoding_value(const std::string& name) {
  if (name == "7bit") return GMIME_CONTENT_ENCODING_7BIT;
  if (name == "8bit") return GMIME_CONTENT_ENCODING_8BIT;
  if (name == "base64") return GMIME_CONTENT_ENCODING_BASE64;
  return GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
}

GMimeDataWrapper* wrap_bytes(const std::string& bytes) {
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  return g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT);
}

GMimeObject* text_part(const std::string& body) {
  GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
  g_mime_text_part_set_charset(part, "utf-8");
  GPtr<GMimeDataWrapper> content(wrap_bytes(body));
  g_mime_part_set_content(GMIME_PART(part), content.get());
  g_mime_part_set_content_encoding(GMIME_PART(part), encoding_value(text_encoding_for(body)));
  return GMIME_OBJECT(part);
}

// Null when the stored file cannot be read any more: it is left out of the mail.
GMimeObject* attachment_part(const StoredFile& file) {
  std::string bytes;
  try {
    bytes = core::read_file(file.path);
  } catch (const std::exception&) {
    return nullptr;
  }
  size_t slash = file.mime.find('/');
  std::string type = file.mime.substr(0, slash);
  std::string subtype = slash == std::string::npos ? "" : file.mime.substr(slash + 1);
  if (type.empty()) type = "application";
  if (subtype.empty()) subtype = "octet-stream";
  GMimePart* part = g_mime_part_new_with_type(type.c_str(), subtype.c_str());
  GPtr<GMimeDataWrapper> content(wrap_bytes(bytes));
  g_mime_part_set_content(part, content.get());
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  g_mime_object_set_disposition(GMIME_OBJECT(part), GMIME_DISPOSITION_ATTACHMENT);
  g_mime_part_set_filename(part, file.name.c_str());
  return GMIME_OBJECT(part);
}

void collect_specs(InternetAddressList* list, std::vector<std::string>& out) {
  int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* ia = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
      const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia));
      if (addr && *addr) out.push_back(addr);
    } else if (INTERNET_ADDRESS_IS_GROUP(ia)) {
      collect_specs(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out);
    }
  }
}


std::string write_object(GMimeObject* obj) {
  GMimeFormatOptions* options = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  g_mime_format_options_set_param_encoding_method(options, GMIME_PARAM_ENCODING_METHOD_RFC2231);
  GPtr<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(obj, options, out.get());
  g_mime_format_options_free(options);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

size_t utf8_length_at(std::string_view s, size_t i) {
  unsigned char c = s[i];
  size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return std::min(n, s.size() - i);
}

std::string q_word(std::string_view bytes) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "=?UTF-8?Q?";
  for (unsigned char c : bytes) {
    if (c == ' ')
      out += '_';
    else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' || c == '*' ||
             c == '+' || c == '-' || c == '/')
      out += char(c);
    else
      out += {'=', hex[c >> 4], hex[c & 15]};
  }
  return out + "?=";
}

// The next encoded word from text[i], at most `room` characters; advances i.
// A "B" word is used where it needs no "=" fill (or ends the text): some readers, GMime among
// them, join adjacent words before decoding and stop at a fill. Elsewhere a "Q" word.
std::string next_word(std::string_view text, size_t& i, size_t room) {
  size_t max_bytes = (room - 12) / 4 * 3;
  size_t end = i, unpadded = i;
  while (end < text.size() && end - i + utf8_length_at(text, end) <= max_bytes) {
    end += utf8_length_at(text, end);
    if ((end - i) % 3 == 0) unpadded = end;
  }
  if (end == text.size() || unpadded > i) {
    if (end < text.size()) end = unpadded;
    std::string word = "=?UTF-8?B?" + core::base64_encode(text.substr(i, end - i)) + "?=";
    i = end;
    return word;
  }
  std::string word;
  end = i;
  while (end < text.size()) {
    size_t next = end + utf8_length_at(text, end);
    std::string longer = q_word(text.substr(i, next - i));
    if (longer.size() > room && end > i) break;
    word = std::move(longer);
    end = next;
  }
  i = end;
  return word;
}

// RFC 2047 words of whole UTF-8 characters, each at most 75 characters and each line, the
// field name included, at most 78.
std::string encoded_words(std::string_view name, std::string_view text) {
  std::string out(name);
  out += ":";
  size_t line = out.size();
  size_t i = 0;
  while (i < text.size()) {
    size_t room = std::min<size_t>(75, MAX_LINE - line - 1);
    std::string word = next_word(text, i, room);
    out += " " + word;
    line += 1 + word.size();
    if (i < text.size()) {
      out += "\r\n";
      line = 0;
    }
  }
  return out + "\r\n";
}

// Folds at blanks so that lines stay within 78 characters where the text allows it.
std::string folded(std::string_view name, std::string_view value) {
  std::string out(name);
  out += ":";
  size_t line = out.size();
  size_t i = 0;
  while (i < value.size()) {
    size_t blank = value.find(' ', i + 1);
    std::string_view word = value.substr(i, blank == std::string_view::npos ? std::string_view::npos : blank - i);
    if (i == 0) {
      out += " ";
      ++line;
    } else if (line + word.size() > MAX_LINE) {
      out += "\r\n";
      line = 0;
    }
    out += word;
    line += word.size();
    i += word.size();
  }
  return out + "\r\n";
}

// Addresses keep their written form when ASCII; display names in other scripts become
// encoded words through GMime's address writer.
std::string header_field(const char* name, const std::string& value, bool addresses) {
  std::string v = value;
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  if (is_ascii(v)) return folded(name, v);
  if (!addresses) return encoded_words(name, v);
  GPtr<InternetAddressList> list(internet_address_list_parse(nullptr, v.c_str()));
  if (!list) return encoded_words(name, v);
  GMimeFormatOptions* options = g_mime_format_options_new();
  std::unique_ptr<char, decltype(&g_free)> text(internet_address_list_to_string(list.get(), options, TRUE), &g_free);
  g_mime_format_options_free(options);
  return folded(name, text ? text.get() : "");
}

}  // namespace

std::string text_encoding_for(const std::string& body) {
  auto lines = split_lines(body);
  bool short_lines = true;
  bool ascii = true;
  for (const auto& line : lines) short_lines &= line.size() <= MAX_LINE;
  for (unsigned char c : body) ascii &= c < 0x80;
  if (short_lines) return ascii ? "7bit" : "8bit";
  std::string sniff;
  for (size_t i = 0; i < lines.size() && i < 10; ++i) sniff += lines[i] + "\n";
  size_t b64 = (sniff.size() + 2) / 3 * 4 + 1;
  return qp_length(sniff) > b64 ? "base64" : "quoted-printable";
}

std::vector<std::string> address_specs(const std::string& list) {
  init_gmime();
  std::vector<std::string> out;
  GPtr<InternetAddressList> parsed(internet_address_list_parse(nullptr, list.c_str()));
  if (parsed) collect_specs(parsed.get(), out);
  return out;
}

std::string build_message(const MessageHeaders& headers, const std::string& body,
                          const std::vector<StoredFile>& files) {
  init_gmime();
  std::string head = header_field("Subject", headers.subject, false);
  if (!headers.from.empty()) head += header_field("From", headers.from, true);
  head += header_field("To", headers.to, true);
  if (!headers.cc.empty()) head += header_field("Cc", headers.cc, true);
  if (headers.unsent) head += "X-Unsent: 1\r\n";
  head += "MIME-Version: 1.0\r\n";

  GPtr<GMimeObject> text(text_part(body));
  std::vector<GPtr<GMimeObject>> attachments;
  for (const auto& f : files)
    if (GMimeObject* part = attachment_part(f)) attachments.emplace_back(part);

  GMimeObject* top = text.get();
  GPtr<GMimeMultipart> mixed;
  if (!attachments.empty()) {
    mixed.reset(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(mixed.get(), text.get());
    for (auto& a : attachments) g_mime_multipart_add(mixed.get(), a.get());
    top = GMIME_OBJECT(mixed.get());
  }
  return head + write_object(top);
}

std::string _eml_bytes(const std::string& subject, const std::string& to, const std::string& cc,
                       const std::string& sender, const std::string& body, const std::vector<StoredFile>& files) {
  return build_message({subject, sender, to, cc, true}, body, files);
}

}  // namespace feedback

#include "lexo_app/exchange/workbook/workbook_xml.h"

#include "core/fill.h"
#include "core/text.h"
#include "lexo_app/exchange/workbook/workbook_zip.h"

#include <expat.h>

#include <charconv>

namespace lexo {

namespace {

constexpr const char* MALFORMED = "Excel ブックの %s が壊れています（%s 行目: %s）";
constexpr const char* HAS_DTD = "Excel ブックの %s に DTD があります（読みません）";
constexpr const char* LONG_TOKEN = "Excel ブックの %s に長すぎるタグがあります（%s MB を超えます）";
constexpr const char* TOO_DEEP = "Excel ブックの %s は要素の入れ子が深すぎます（%s 段まで）";
constexpr char NS_SEP = '\x01';
// Expat keeps every open element with its name: a part of elements opened and never closed
// holds some hundred bytes per three bytes of XML. A workbook's parts nest some ten deep.
constexpr size_t DEPTH_MAX = 256;
// Expat parses a tag or any other token again from its start each time more of it arrives,
// so that one token of n bytes fed in pieces costs n squared. No part of a workbook has a
// token of more than some kilobytes, and text arrives in pieces as it is read: a part that
// yields no element and no text in this many bytes holds a token made to be slow.
constexpr size_t QUIET_MAX = size_t{4} << 20;

std::string_view local_name(const char* name) {
  std::string_view n(name);
  const size_t sep = n.rfind(NS_SEP);
  return sep == std::string_view::npos ? n : n.substr(sep + 1);
}

}  // namespace

struct WorkbookXml::Parser {
  std::string part;
  Handlers handlers;
  XML_Parser xml = nullptr;
  bool dtd = false;
  std::exception_ptr failure;
  // Bytes fed since the parser last handed anything over.
  size_t quiet = 0;
  size_t depth = 0;

  ~Parser() {
    if (xml) XML_ParserFree(xml);
  }
  // Handlers run inside expat, which is C: nothing may be thrown through it.
  template <class Fn>
  static void guarded(void* self, Fn&& fn) {
    auto* p = static_cast<Parser*>(self);
    p->quiet = 0;
    if (p->failure) return;
    try {
      fn(*p);
    } catch (...) {
      p->failure = std::current_exception();
      XML_StopParser(p->xml, XML_FALSE);
    }
  }
};

WorkbookXml::WorkbookXml(std::string part, Handlers handlers) : p_(std::make_unique<Parser>()) {
  p_->part = std::move(part);
  p_->handlers = std::move(handlers);
  p_->xml = XML_ParserCreateNS(nullptr, NS_SEP);
  if (!p_->xml) throw std::bad_alloc();
  XML_SetUserData(p_->xml, p_.get());
  XML_SetParamEntityParsing(p_->xml, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetStartDoctypeDeclHandler(p_->xml, [](void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* p = static_cast<Parser*>(self);
    p->dtd = true;
    XML_StopParser(p->xml, XML_FALSE);
  });
  XML_SetElementHandler(
      p_->xml,
      [](void* self, const XML_Char* name, const XML_Char** attrs) {
        Parser::guarded(self, [&](Parser& p) {
          if (++p.depth > DEPTH_MAX) throw WorkbookError(core::fill(TOO_DEEP, {p.part, std::to_string(DEPTH_MAX)}));
          if (p.handlers.start) p.handlers.start(local_name(name), attrs);
        });
      },
      [](void* self, const XML_Char* name) {
        Parser::guarded(self, [&](Parser& p) {
          --p.depth;
          if (p.handlers.end) p.handlers.end(local_name(name));
        });
      });
  XML_SetCharacterDataHandler(p_->xml, [](void* self, const XML_Char* s, int len) {
    Parser::guarded(self, [&](Parser& p) {
      if (p.handlers.text) p.handlers.text(std::string_view(s, static_cast<size_t>(len)));
    });
  });
}

WorkbookXml::~WorkbookXml() = default;

void WorkbookXml::feed(std::string_view piece) { parse(piece, false); }

void WorkbookXml::finish() { parse({}, true); }

void WorkbookXml::parse(std::string_view piece, bool last) {
  p_->quiet += piece.size();
  const auto status = XML_Parse(p_->xml, piece.data(), static_cast<int>(piece.size()), last ? XML_TRUE : XML_FALSE);
  if (p_->failure) std::rethrow_exception(p_->failure);
  if (p_->dtd) throw WorkbookError(core::fill(HAS_DTD, {p_->part}));
  if (status != XML_STATUS_OK)
    throw WorkbookError(core::fill(MALFORMED, {p_->part, std::to_string(XML_GetCurrentLineNumber(p_->xml)),
                                               XML_ErrorString(XML_GetErrorCode(p_->xml))}));
  if (p_->quiet > QUIET_MAX) throw WorkbookError(core::fill(LONG_TOKEN, {p_->part, std::to_string(QUIET_MAX >> 20)}));
}

const char* xml_attr(const char** attrs, std::string_view name) {
  for (size_t i = 0; attrs[i]; i += 2)
    if (local_name(attrs[i]) == name) return attrs[i + 1];
  return nullptr;
}

std::string unescape_xstring(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned code = 0;
    if (text[i] == '_' && i + 7 <= text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      const char* first = text.data() + i + 2;
      auto [end, ec] = std::from_chars(first, first + 4, code, 16);
      // NUL and a lone surrogate are no characters of a cell; such a run stays as written.
      if (ec == std::errc() && end == first + 4 && code != 0 && (code < 0xD800 || code > 0xDFFF)) {
        core::append_utf8(out, static_cast<char32_t>(code));
        i += 7;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace lexo

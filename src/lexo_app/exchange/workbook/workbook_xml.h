// The XML of a workbook's parts, parsed as it streams in with what makes XML dangerous
// refused: a document type declaration (and with it every entity of the document's own and
// every external one) stops the part, so no expansion can grow without bound.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lexo {

class WorkbookXml {
 public:
  // Element names arrive without their namespace ("sheetData", "t"), attributes as expat
  // gives them: name, value, ..., null.
  struct Handlers {
    std::function<void(std::string_view name, const char** attrs)> start;
    std::function<void(std::string_view name)> end;
    std::function<void(std::string_view text)> text;
  };
  // `part` names the part in messages.
  WorkbookXml(std::string part, Handlers handlers);
  ~WorkbookXml();
  // Throws WorkbookError for malformed XML, a DTD, elements nested too deep and a token so
  // long that parsing it would take time out of all proportion; an exception thrown by a handler stops the parse and
  // comes out here.
  void feed(std::string_view piece);
  // The end of the part: what is still open is an error.
  void finish();

 private:
  void parse(std::string_view piece, bool last);

  struct Parser;
  std::unique_ptr<Parser> p_;
};

// The value of the attribute whose name without namespace is `name`, or null.
const char* xml_attr(const char** attrs, std::string_view name);

// Text as workbooks store it: "_xHHHH_" stands for the character HHHH (Excel writes a
// carriage return as _x000D_), and "_x005F_" for a literal underscore that would start one.
std::string unescape_xstring(std::string_view text);

}  // namespace lexo

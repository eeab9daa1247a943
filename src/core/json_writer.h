// Compact JSON written straight into text, byte for byte as the JSON library's compact dump
// writes the same values (UTF-8 kept as it is, invalid UTF-8 replaced). For results too large
// to build as objects first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

class JsonWriter {
 public:
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // A key of the object being written; the value follows with one of the calls below.
  void key(std::string_view name);
  void string(std::string_view text);
  void integer(int64_t value);
  void boolean(bool value);
  void null();
  // A value already written as compact JSON text.
  void raw(std::string_view json_text);

  std::string& text() { return out_; }

 private:
  void open(char bracket);
  void close(char bracket);
  void separate();
  void quoted(std::string_view text);
  std::string out_;
  bool first_ = true;       // nothing written yet in the innermost object or array
  bool after_key_ = false;  // the next value belongs to the key just written
};

}  // namespace core

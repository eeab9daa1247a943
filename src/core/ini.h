// The INI reader behind both settings files. One grammar, two dialects:
//  - lenient (lexo_app.ini): keys compared without case, "%" literal; a repeated section
//    or key stops the reading there, a line of no known kind is passed over;
//  - strict (feedback.ini): keys keep their case, "%%" and "%(name)s" interpolation;
//    any fault makes the whole file unusable.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

struct IniOptions {
  bool lower_keys = true;
  bool interpolate = false;
  bool strict = false;
};

inline constexpr IniOptions INI_LENIENT{true, false, false};
inline constexpr IniOptions INI_STRICT{false, true, true};

struct IniError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using IniEntries = std::vector<std::pair<std::string, std::string>>;

class IniData {
 public:
  struct Section {
    std::string name;
    IniEntries entries;
  };

  explicit IniData(IniOptions opts = INI_LENIENT) : opts_(opts) {}

  bool has_section(std::string_view name) const;
  // The raw value of a key in a section (or in DEFAULT); interpolated in the strict dialect.
  // Throws IniError when interpolation meets a lone "%" or an unknown reference.
  std::optional<std::string> get(std::string_view section, std::string_view key) const;

  const std::vector<Section>& sections() const { return sections_; }
  const IniEntries& defaults() const { return defaults_; }

 private:
  friend class IniParser;
  std::string interpolate(std::string_view section, std::string_view value, int depth) const;
  std::optional<std::string> raw(std::string_view section, std::string_view key) const;

  IniOptions opts_;
  std::vector<Section> sections_;
  IniEntries defaults_;
};

struct IniResult {
  IniData data;
  // Empty when the text parsed cleanly; otherwise the reader's description of the fault.
  std::string error;
};

// Parses text (LF or CR LF line ends). In the strict dialect any error leaves data empty.
IniResult parse_ini(std::string_view text, IniOptions opts);

}  // namespace core

// Writing a file that readers never see half-written: the new content goes to a hidden file
// of its own beside the final name (created with mode 0600, so nobody else can read it while it
// grows or after), which is renamed over the final name once it is complete and on disk. On any
// failure the temporary file is removed, and whatever was under the final name stays as it was.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace core {

// `write` fills the temporary file through its path (it exists, empty, when called); what it
// throws passes on after the file is removed. The file system's own failures (no room, no
// folder, the rename refused) throw std::system_error naming the final path.
void replace_file(const std::filesystem::path& file,
                  const std::function<void(const std::filesystem::path& temporary)>& write);
// The same with the whole content in hand.
void replace_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace core

// Being told when anything under a folder changes, so that work waiting on files another
// program drops there (a file-sync tool) starts when they arrive instead of at the next poll.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace platform {

// Watches a folder and every folder below it, those made later included, from a thread of
// its own. on_change runs on that thread after any file or folder under the root is made,
// written, moved in or out, or removed; several changes at once may come as one call.
// Watching ends when the object is destroyed; on_change has returned by then.
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
};

// Throws std::runtime_error when the root is not a folder or cannot be watched.
std::unique_ptr<FolderWatch> watch_folder(const std::filesystem::path& root, std::function<void()> on_change);

}  // namespace platform

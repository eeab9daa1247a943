// Removes extraction folders that earlier runs of the setup program left behind. Only
// folders this program listed itself in the pending-cleanup list are ever touched, and of
// those only ones that are still plainly ours: the list lives in a folder of this user that
// nobody else can write, and an entry counts only when it names one of our extraction
// folders, owned by this user, directly in the temporary folder. Anything else is dropped.
#pragma once

#include <filesystem>
#include <optional>

namespace installer {

inline constexpr const char* PENDING_NAME = "_あとで消す.txt";

// The list's place: "mirulen-setup" (mode 0700, made here when missing) in $XDG_RUNTIME_DIR,
// else in the user's cache folder ($XDG_CACHE_HOME or ~/.cache). None when that folder
// cannot be made or is not this user's own.
std::optional<std::filesystem::path> pending_list_path();

// Sweeps with the current extraction folder (none: nothing is read or written).
// Returns the number of folders removed; never fails.
int sweep_temp(int min_age_minutes = 1);
int sweep_temp_for(const std::optional<std::filesystem::path>& current, int min_age_minutes = 1);

}  // namespace installer

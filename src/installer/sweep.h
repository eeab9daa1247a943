// Removes extraction folders that earlier runs of the setup program left behind. Only
// folders this program listed itself in the pending-cleanup list are ever touched.
#pragma once

#include <filesystem>
#include <optional>

namespace installer {

inline constexpr const char* PENDING_NAME = "_あとで消す.txt";

// Sweeps with the current extraction folder (none: nothing is read or written).
// Returns the number of folders removed; never fails.
int sweep_temp(int min_age_minutes = 1);
int sweep_temp_for(const std::optional<std::filesystem::path>& current, int min_age_minutes = 1);

}  // namespace installer

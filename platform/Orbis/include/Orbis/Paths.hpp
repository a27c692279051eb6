#pragma once
// Where state lives. Everything is below one data root: $VITRINE_HOME, else
// $XDG_DATA_HOME/vitrine, else ~/.local/share/vitrine. Each accessor creates
// its folder (mode 0700) when missing.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string_view>

namespace orbis::paths {

std::filesystem::path dataRoot();
std::filesystem::path applicationSupport();  // <root>/Library/Application Support
std::filesystem::path preferences();         // <root>/Library/Preferences
std::filesystem::path caches();              // <root>/Library/Caches
std::filesystem::path temporary();           // <root>/tmp
std::filesystem::path documents();           // <root>/Documents
std::filesystem::path configuration();       // <root>/Configuration (provisioned files, secrets)
std::filesystem::path logs();                // <root>/Library/Logs

// Renames a database file and its WAL companions ("-wal", "-shm") beside it
// under one name, "<file><label>-<seconds since 1970>" ("...-<n>" when that
// is taken), and answers it. Of the files set aside under that label, the
// newest `keep` stay; older ones (and their companions) are removed.
std::filesystem::path moveAside(const std::filesystem::path& file, std::string_view label,
                                std::size_t keep = std::numeric_limits<std::size_t>::max());

}  // namespace orbis::paths

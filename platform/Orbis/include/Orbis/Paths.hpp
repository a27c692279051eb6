#pragma once
// Where state lives. Everything is below one data root: $VITRINE_HOME, else
// $XDG_DATA_HOME/vitrine, else ~/.local/share/vitrine. Each accessor creates
// its folder (mode 0700) when missing.

#include <filesystem>

namespace orbis::paths {

std::filesystem::path dataRoot();
std::filesystem::path applicationSupport();  // <root>/Library/Application Support
std::filesystem::path preferences();         // <root>/Library/Preferences
std::filesystem::path caches();              // <root>/Library/Caches
std::filesystem::path temporary();           // <root>/tmp
std::filesystem::path documents();           // <root>/Documents
std::filesystem::path configuration();       // <root>/Configuration (provisioned files, secrets)
std::filesystem::path logs();                // <root>/Library/Logs

}  // namespace orbis::paths

#include "Orbis/Paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orbis::paths {
namespace {

namespace fs = std::filesystem;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

fs::path homeDirectory() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/tmp";
}

// Creates each missing folder of the path with mode 0700; existing folders keep
// their mode. Failures are reported and left to the caller's file operations.
void ensureFolder(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "orbis: cannot create folder %s: %s\n", partial.c_str(), std::strerror(errno));
            return;
        }
    }
}

fs::path folderBelowRoot(const fs::path& relative) {
    fs::path folder = dataRoot() / relative;
    ensureFolder(folder);
    return folder;
}

}  // namespace

std::filesystem::path dataRoot() {
    fs::path root;
    if (std::string home = environment("VITRINE_HOME"); !home.empty()) {
        root = home;
    } else if (std::string xdg = environment("XDG_DATA_HOME"); !xdg.empty() && fs::path(xdg).is_absolute()) {
        root = fs::path(xdg) / "vitrine";
    } else {
        root = homeDirectory() / ".local" / "share" / "vitrine";
    }
    std::error_code ignored;
    if (root.is_relative()) root = fs::absolute(root, ignored);
    root = root.lexically_normal();
    ensureFolder(root);
    return root;
}

std::filesystem::path applicationSupport() {
    return folderBelowRoot(fs::path("Library") / "Application Support");
}
std::filesystem::path preferences() {
    return folderBelowRoot(fs::path("Library") / "Preferences");
}
std::filesystem::path caches() {
    return folderBelowRoot(fs::path("Library") / "Caches");
}
std::filesystem::path temporary() {
    return folderBelowRoot("tmp");
}
std::filesystem::path documents() {
    return folderBelowRoot("Documents");
}
std::filesystem::path configuration() {
    return folderBelowRoot("Configuration");
}
std::filesystem::path logs() {
    return folderBelowRoot(fs::path("Library") / "Logs");
}

}  // namespace orbis::paths

/*
 * Keeps a parsed copy of a property list file and reads it again when the file on the disk has
 * changed. Each call to current() takes a fresh stamp of the file and compares it with the one of
 * the last load; reload() loads without comparing. The mutex guards the stamp and the parsed
 * dictionary together.
 */
#include "Orbis/ManagedConfiguration.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "BedrockValue/TextFormats.hpp"
#include "Orbis/Paths.hpp"

namespace orbis {
namespace {

constexpr long long kMaxFileSize = 16ll << 20;

}  // namespace

ManagedConfiguration& ManagedConfiguration::shared() {
    static auto* shared = new ManagedConfiguration(paths::configuration() / (std::string(key) + ".plist"));
    return *shared;
}

ManagedConfiguration::ManagedConfiguration(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<bedrock::Dictionary> ManagedConfiguration::current() const {
    // Taken before the file is read: if the file changes during the load, the older stamp is
    // stored and the next call loads again.
    const Stamp now = stamp();
    std::lock_guard lock(mutex_);
    if (!loaded_ || now != stamp_) load(now);
    return configuration_;
}

void ManagedConfiguration::reload() {
    const Stamp now = stamp();
    std::lock_guard lock(mutex_);
    load(now);
}

ManagedConfiguration::Stamp ManagedConfiguration::stamp() const {
    struct stat info {};
    // Any failure of stat counts as a missing file.
    if (::stat(file_.c_str(), &info) != 0) return {};
    // The inode reveals a file put in place by a rename even where size and modification time are
    // equal.
    return {true, static_cast<long long>(info.st_mtim.tv_sec) * 1000000000ll + info.st_mtim.tv_nsec,
            static_cast<long long>(info.st_size), static_cast<unsigned long long>(info.st_ino)};
}

// The caller must hold `mutex_`.
void ManagedConfiguration::load(const Stamp& stamp) const {
    // The stamp is stored before parsing, so a malformed file is reported once and not parsed
    // again by current() until it changes.
    loaded_ = true;
    stamp_ = stamp;
    // A file that is gone or malformed leaves no configuration; the previous one does not live on.
    configuration_.reset();
    // Having no file is a normal state and prints nothing.
    if (!stamp.exists) return;
    const char* problem = nullptr;
    std::string detail;
    std::ifstream in(file_, std::ios::binary);
    if (!in || stamp.size > kMaxFileSize) {
        problem = "cannot read";
    } else {
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            bedrock::Value value = bedrock::plist::parse(std::string_view(bytes));
            if (auto* dictionary = value.asDictionary())
                configuration_ = std::move(*dictionary);
            else
                problem = "not a dictionary:";
        } catch (const bedrock::FormatError& e) {
            problem = "cannot read";
            detail = e.what();
        }
    }
    if (problem)
        std::fprintf(stderr, "orbis: managed configuration %s %s %s\n", problem, file_.c_str(), detail.c_str());
}

}  // namespace orbis

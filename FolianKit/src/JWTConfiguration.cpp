#include "FolianKit/JWTConfiguration.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "Bedrock/TextFormats.hpp"
#include "Orbis/Paths.hpp"

namespace foliankit {
namespace {

// Reads the file through one descriptor, so the checks apply to the bytes read.
std::string readPrivateFile(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("Cannot open " + file.string() + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0) throw std::runtime_error("Cannot read " + file.string() + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) throw std::runtime_error(file.string() + " is not a regular file");
    if (info.st_uid != ::geteuid()) throw std::runtime_error(file.string() + " does not belong to this user");
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw std::runtime_error(file.string() + " must be readable by its owner only");

    std::string contents;
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw std::runtime_error("Cannot read " + file.string() + ": " + std::strerror(errno));
        if (count == 0) break;
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    return contents;
}

const std::string& requireText(const bedrock::Dictionary& dictionary, std::string_view key,
                               const std::filesystem::path& file) {
    const bedrock::Value* value = dictionary.find(key);
    if (!value || !value->asText())
        throw std::runtime_error(file.string() + " has no text under \"" + std::string(key) + "\"");
    return *value->asText();
}

struct ConfigurationState {
    std::mutex mutex;
    std::shared_ptr<const JWTConfiguration> installed;
    std::shared_ptr<const JWTConfiguration> fromFile;
};

ConfigurationState& state() {
    static auto* shared = new ConfigurationState();
    return *shared;
}

}  // namespace

JWTConfiguration::JWTConfiguration(std::string secretKey, std::string issuer)
    : secretKey_(std::move(secretKey)), issuer_(std::move(issuer)) {
    if (secretKey_.size() < minimumKeyLength)
        throw std::invalid_argument("The token key must be at least " + std::to_string(minimumKeyLength) + " bytes long");
    if (issuer_.empty()) throw std::invalid_argument("The token issuer must not be empty");
}

JWTConfiguration JWTConfiguration::fromFile(const std::filesystem::path& file) {
    std::string contents = readPrivateFile(file);
    bedrock::Value root;
    try {
        root = bedrock::plist::parse(contents);
    } catch (const std::exception&) {
        throw std::runtime_error(file.string() + " is not a property list");
    }
    const bedrock::Dictionary* dictionary = root.asDictionary();
    if (!dictionary) throw std::runtime_error(file.string() + " is not a dictionary");
    try {
        return JWTConfiguration(requireText(*dictionary, secretKeyKey, file), requireText(*dictionary, issuerKey, file));
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(file.string() + ": " + error.what());
    }
}

std::shared_ptr<const JWTConfiguration> JWTConfiguration::current() {
    ConfigurationState& shared = state();
    {
        std::lock_guard lock(shared.mutex);
        if (shared.installed) return shared.installed;
        if (shared.fromFile) return shared.fromFile;
    }
    auto loaded = std::make_shared<const JWTConfiguration>(fromFile(orbis::paths::configuration() / fileName));
    std::lock_guard lock(shared.mutex);
    if (shared.installed) return shared.installed;
    if (!shared.fromFile) shared.fromFile = std::move(loaded);
    return shared.fromFile;
}

void JWTConfiguration::setCurrent(std::optional<JWTConfiguration> configuration) {
    ConfigurationState& shared = state();
    std::shared_ptr<const JWTConfiguration> next;
    if (configuration) next = std::make_shared<const JWTConfiguration>(std::move(*configuration));
    std::lock_guard lock(shared.mutex);
    shared.installed = std::move(next);
    shared.fromFile.reset();
}

}  // namespace foliankit

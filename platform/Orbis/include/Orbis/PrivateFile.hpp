#pragma once
// Reading files that hold secrets (keys, issuers, service key texts), and the
// process-wide configurations made from them.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "BedrockValue/Value.hpp"

namespace orbis {

// The contents of a regular file that belongs to this user and that nobody
// else may read or write. Links are not followed; the checks apply to the
// very descriptor that is read. Throws std::runtime_error saying why not.
std::string readPrivateFile(const std::filesystem::path& file);

// The top-level dictionary of a private property-list file. Throws
// std::runtime_error when the file can't be read or isn't one.
bedrock::Dictionary readPrivatePropertyList(const std::filesystem::path& file);

// A process-wide configuration: the one installed with setCurrent() (tests),
// else the one loaded on first use and kept. Thread-safe.
template <class T>
class ConfigurationSlot {
public:
    explicit ConfigurationSlot(std::function<T()> load) : load_(std::move(load)) {}

    // Throws what loading throws; a failed load is tried again next time.
    std::shared_ptr<const T> current() {
        {
            std::lock_guard lock(mutex_);
            if (installed_) return installed_;
            if (loaded_) return loaded_;
        }
        auto loaded = std::make_shared<const T>(load_());
        std::lock_guard lock(mutex_);
        if (installed_) return installed_;
        if (!loaded_) loaded_ = std::move(loaded);
        return loaded_;
    }

    // Installs a configuration, or with none goes back to loading anew.
    void setCurrent(std::optional<T> configuration) {
        std::shared_ptr<const T> next;
        if (configuration) next = std::make_shared<const T>(std::move(*configuration));
        std::lock_guard lock(mutex_);
        installed_ = std::move(next);
        loaded_.reset();
    }

private:
    std::function<T()> load_;
    std::mutex mutex_;
    std::shared_ptr<const T> installed_;
    std::shared_ptr<const T> loaded_;
};

}  // namespace orbis

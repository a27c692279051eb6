#pragma once
// The progress of one piece of work, shared by reference: completed and
// total unit counts, the fraction completed and a user-information
// dictionary. URL tasks keep theirs in byte counts, under the keys below.
//
// Observers of the fraction completed are called, on the thread that made
// the change, each time it changes; never at registration. An observation
// ends when its handle is invalidated or destroyed.
//
//   auto observation = task->progress()->observeFractionCompleted([](orbis::Progress& p) { ... });

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BedrockValue/Value.hpp"

namespace orbis {

class Progress;

class ProgressObservation {
public:
    ~ProgressObservation();
    ProgressObservation(const ProgressObservation&) = delete;
    ProgressObservation& operator=(const ProgressObservation&) = delete;

    // No change is reported after this returns (a call under way may still finish).
    void invalidate();

private:
    friend class Progress;
    ProgressObservation(std::weak_ptr<Progress> progress, std::uint64_t identifier);

    std::weak_ptr<Progress> progress_;
    std::uint64_t identifier_;
};

class Progress : public std::enable_shared_from_this<Progress> {
public:
    // User-information keys of URL tasks: the byte counts, as integers.
    static constexpr const char* completedByteCountKey = "orbis.progress.completedByteCount";
    static constexpr const char* totalByteCountKey = "orbis.progress.totalByteCount";

    using Observer = std::function<void(Progress&)>;

    static std::shared_ptr<Progress> make(std::int64_t totalUnitCount = -1);

    std::int64_t completedUnitCount() const;
    std::int64_t totalUnitCount() const;
    // completed / total, within 0 and 1; 0 while the total is unknown (< 1).
    double fractionCompleted() const;

    std::optional<bedrock::Value> userInfoObject(const std::string& key) const;
    void setUserInfoObject(std::optional<bedrock::Value> value, const std::string& key);

    // Sets both counts; observers hear of it when the fraction changed.
    void setUnitCounts(std::int64_t completed, std::int64_t total);

    [[nodiscard]] std::shared_ptr<ProgressObservation> observeFractionCompleted(Observer observer);
    bool hasObservers() const;

    Progress(std::int64_t totalUnitCount);

private:
    friend class ProgressObservation;
    void removeObserver(std::uint64_t identifier);
    static double fraction(std::int64_t completed, std::int64_t total);

    struct Entry {
        std::uint64_t identifier;
        std::shared_ptr<Observer> observer;
    };

    mutable std::mutex mutex_;
    std::int64_t completed_ = 0;
    std::int64_t total_ = -1;
    bedrock::Dictionary userInfo_;
    std::vector<Entry> observers_;
    std::uint64_t nextIdentifier_ = 1;
    // Held by a notification under way; invalidate() waits for it.
    std::recursive_mutex notifying_;
};

}  // namespace orbis

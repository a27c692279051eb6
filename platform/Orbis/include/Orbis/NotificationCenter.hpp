#pragma once
// In-process notifications: posters broadcast a named notification, with an
// optional sender and a user-info dictionary, to every observer registered
// for that name (or for any name) and that sender (or any sender).
//
// An observer without a queue runs synchronously on the poster's thread,
// before post() returns; one with a queue runs asynchronously on it.
// Observers run in the order they were added.
//
// addObserver() answers a token that owns the registration: destroying it or
// calling reset() removes the observer. Once removal returns, the block is
// never called again: a call already running on another thread is waited for
// (a block may remove its own observer without waiting for itself), and
// deliveries still queued are dropped. Do not remove an observer while
// holding something its running block waits for.
//
// Thread-safe: posting, adding and removing may happen on any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BedrockValue/Value.hpp"
#include "Orbis/DispatchQueue.hpp"

namespace orbis {

struct Notification {
    std::string name;
    std::shared_ptr<void> object;  // the sender; may be null
    bedrock::Dictionary userInfo;
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    class ObserverToken {
    public:
        ObserverToken() = default;
        ObserverToken(ObserverToken&& other) noexcept = default;
        ObserverToken& operator=(ObserverToken&& other) noexcept;
        ObserverToken(const ObserverToken&) = delete;
        ObserverToken& operator=(const ObserverToken&) = delete;
        ~ObserverToken() { reset(); }

        // Removes the observer; does nothing when it is already removed.
        void reset();
        bool isActive() const { return entry_ != nullptr; }

    private:
        friend class NotificationCenter;
        struct Entry;
        ObserverToken(std::weak_ptr<void> center, std::shared_ptr<Entry> entry)
            : center_(std::move(center)), entry_(std::move(entry)) {}

        std::weak_ptr<void> center_;
        std::shared_ptr<Entry> entry_;
    };

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's center, made on first use and never destroyed.
    static NotificationCenter& defaultCenter();

    void post(const Notification& notification);
    void post(std::string name, std::shared_ptr<void> object = nullptr, bedrock::Dictionary userInfo = {});

    // `name` empty observes every name; a null `object` observes every
    // sender, otherwise only notifications whose sender is that object (held
    // weakly: once it is gone, nothing matches).
    [[nodiscard]] ObserverToken addObserver(std::string name, const std::shared_ptr<void>& object,
                                            std::optional<DispatchQueue> queue, Observer block);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace orbis

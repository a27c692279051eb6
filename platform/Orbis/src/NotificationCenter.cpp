/*
 * Delivers posted notifications to registered blocks, directly on the posting thread or through an
 * observer's queue. post() collects the matching entries under the center's lock and calls them
 * after releasing it, so a block may itself post, add or remove observers. An observer's token
 * ends the registration: it first stops the entry and waits for calls in progress, then takes it
 * off the center's list. Entries are shared, so one still waiting in a queue stays alive but no
 * longer calls its block.
 */
#include "Orbis/NotificationCenter.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace orbis {

// One registration. `running` lists the threads inside the block right now,
// so removal can wait for every call but one made by the remover itself.
struct NotificationCenter::ObserverToken::Entry {
    std::string name;
    // Weak, so observing an object does not keep it alive.
    std::weak_ptr<void> object;
    const void* objectAddress = nullptr;
    std::optional<DispatchQueue> queue;

    std::mutex mutex;
    std::condition_variable idle;
    Observer block;
    bool removed = false;
    std::vector<std::thread::id> running;

    // Runs without the entry's mutex: the fields read here are set before the entry is listed and
    // not changed afterwards. An empty name or a null address matches everything.
    bool matches(const Notification& notification) const {
        if (!name.empty() && name != notification.name) return false;
        if (!objectAddress) return true;
        // The address alone is not enough: once the observed object is gone, a new one may get the
        // same address, and the expired weak pointer rules that out.
        return notification.object.get() == objectAddress && !object.expired();
    }

    void deliver(const Notification& notification) {
        Observer* call;
        {
            std::lock_guard lock(mutex);
            // A removal may come between post() collecting the entry and this call.
            if (removed) return;
            running.push_back(std::this_thread::get_id());
            // The block is called without the lock, through a pointer. That holds because remove()
            // clears the block only when `running` is empty and no new call can start.
            call = &block;
        }
        // A destructor does this so that a block that throws is taken off the list too; otherwise
        // remove() would wait forever.
        struct Done {
            Entry& entry;
            ~Done() {
                {
                    std::lock_guard lock(entry.mutex);
                    auto it = std::find(entry.running.begin(), entry.running.end(), std::this_thread::get_id());
                    // Erases one occurrence only: a block that posts its own notification has its
                    // thread listed twice.
                    if (it != entry.running.end()) entry.running.erase(it);
                }
                entry.idle.notify_all();
            }
        } done{*this};
        (*call)(notification);
    }

    void remove() {
        std::unique_lock lock(mutex);
        removed = true;
        const auto self = std::this_thread::get_id();
        // Do not call this holding a lock the block needs, since it waits for calls on other
        // threads. Calls on this thread are left out, or a block removing itself would wait for
        // its own end.
        idle.wait(lock,
                  [&] { return std::all_of(running.begin(), running.end(), [&](auto id) { return id == self; }); });
        // Release what the block holds, unless the block is the one removing itself.
        if (running.empty()) block = nullptr;
    }
};

struct NotificationCenter::State {
    std::mutex mutex;
    std::vector<std::shared_ptr<ObserverToken::Entry>> entries;
};

NotificationCenter::ObserverToken& NotificationCenter::ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        // The registration held so far ends before the other one is taken over.
        reset();
        center_ = std::move(other.center_);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void NotificationCenter::ObserverToken::reset() {
    if (!entry_) return;
    // Moving the entry out first makes a second reset do nothing.
    std::shared_ptr<Entry> entry = std::move(entry_);
    entry->remove();
    // The center is held weakly, so a token may outlive it; then there is no list to clean.
    if (auto center = std::static_pointer_cast<State>(center_.lock())) {
        std::lock_guard lock(center->mutex);
        auto& entries = center->entries;
        entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
    }
    center_.reset();
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* center = new NotificationCenter;
    return *center;
}

void NotificationCenter::post(std::string name, std::shared_ptr<void> object, bedrock::Dictionary userInfo) {
    post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<ObserverToken::Entry>> matching;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& entry : state_->entries)
            if (entry->matches(notification)) matching.push_back(entry);
    }
    std::shared_ptr<const Notification> queued;
    for (auto& entry : matching) {
        if (!entry->queue) {
            entry->deliver(notification);
            continue;
        }
        // One copy, made only when a queue needs it, serves all queued observers, since the
        // caller's notification may be gone when they run.
        if (!queued) queued = std::make_shared<const Notification>(notification);
        entry->queue->async([entry, queued] { entry->deliver(*queued); });
    }
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(std::string name, const std::shared_ptr<void>& object,
                                                                  std::optional<DispatchQueue> queue, Observer block) {
    auto entry = std::make_shared<ObserverToken::Entry>();
    entry->name = std::move(name);
    entry->object = object;
    entry->objectAddress = object.get();
    entry->queue = std::move(queue);
    entry->block = std::move(block);
    {
        std::lock_guard lock(state_->mutex);
        // Listed only once it is complete, as another thread may post right after this.
        state_->entries.push_back(entry);
    }
    return ObserverToken(state_, std::move(entry));
}

}  // namespace orbis

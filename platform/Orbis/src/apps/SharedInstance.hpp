/*
 * Hands out the installed instance or else the default, with one mutex over both; installing null
 * uncovers the same default again.
 */
#pragma once
// A settable process-wide instance with a lazily made default.

#include <memory>
#include <mutex>
#include <utility>

namespace orbis::apps::detail {

template <class T, class Default>
class SharedInstance {
public:
    std::shared_ptr<T> get() {
        std::lock_guard lock(mutex_);
        if (installed_) return installed_;
        if (!default_) default_ = std::make_shared<Default>();
        return default_;
    }

    void set(std::shared_ptr<T> instance) {
        // Declared before the lock and so destroyed after its release: the old instance's
        // destructor may call back in here without deadlock.
        std::shared_ptr<T> previous;
        std::lock_guard lock(mutex_);
        previous = std::exchange(installed_, std::move(instance));
    }

private:
    std::mutex mutex_;
    std::shared_ptr<T> installed_;
    std::shared_ptr<T> default_;
};

}  // namespace orbis::apps::detail

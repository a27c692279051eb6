#pragma once

#include <memory>
#include <mutex>

#include "LinkprobeKit/NetworkTestable.hpp"

namespace linkprobetest {

// A fake test's delegate, locked as the real tests lock theirs: a finish on
// another thread reads it while a cancel clears it.
class GuardedDelegate {
public:
    std::shared_ptr<linkprobekit::NetworkTestDelegate> get() const {
        std::lock_guard lock(mutex_);
        return delegate_;
    }
    void set(std::shared_ptr<linkprobekit::NetworkTestDelegate> delegate) {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<linkprobekit::NetworkTestDelegate> delegate_;
};

}  // namespace linkprobetest

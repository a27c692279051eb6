#include "Fetchwell/HTTPRequestableArray.hpp"

#include <cmath>
#include <cstdint>

namespace fetchwell {

orbis::DispatchQueue serialArrayQueue() {
    static const orbis::DispatchQueue* queue =
        new orbis::DispatchQueue("com.kelda.fetchwell.httprequestable.array.serial");
    return *queue;
}

namespace detail {

void ArrayAnswerSignal::signal() {
    {
        std::lock_guard lock(mutex_);
        answered_ = true;
    }
    signalled_.notify_all();
}

bool ArrayAnswerSignal::wait(std::optional<std::chrono::seconds> limit) {
    std::unique_lock lock(mutex_);
    if (!limit) {
        signalled_.wait(lock, [this] { return answered_; });
        return true;
    }
    auto deadline = std::chrono::steady_clock::now() + *limit;
    return signalled_.wait_until(lock, deadline, [this] { return answered_; });
}

std::optional<std::chrono::seconds> serialWaitLimit(double timeoutInterval) {
    if (std::isnan(timeoutInterval) || timeoutInterval < 1) return std::chrono::seconds(0);
    // Leaves room for the current uptime of the steady clock (nanoseconds in 64 bits).
    constexpr auto longest =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::duration::max()) / 2;
    if (timeoutInterval >= static_cast<double>(longest.count())) return std::nullopt;
    return std::chrono::seconds(static_cast<std::int64_t>(timeoutInterval));
}

}  // namespace detail

}  // namespace fetchwell

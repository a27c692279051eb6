#include "Fetchwell/HTTPPolling.hpp"

#include <cmath>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace fetchwell {

namespace {

// Longer intervals would overflow the clock's deadlines; they never tick.
constexpr double kLongestTickInterval = 100.0 * 365 * 24 * 60 * 60;

std::optional<orbis::Seconds> tickInterval(double timeInterval) {
    if (!std::isfinite(timeInterval) || timeInterval <= 0 || timeInterval > kLongestTickInterval) return std::nullopt;
    return orbis::Seconds(timeInterval);
}

}  // namespace

std::shared_ptr<TimerHandler> TimerHandler::make(double timeInterval, std::function<void()> block) {
    std::shared_ptr<TimerHandler> handler(new TimerHandler(timeInterval, std::move(block)));
    handler->resume();
    return handler;
}

TimerHandler::TimerHandler(double timeInterval, std::function<void()> block)
    : timeInterval_(timeInterval), block_(std::move(block)), timerQueue_("com.kelda.vzr.Fetchwell.pollTimerQueue") {}

TimerHandler::~TimerHandler() {
    if (!timer_) return;
    timer_->setEventHandler({});
    timer_->cancel();
}

std::unique_ptr<orbis::QueueTimer> TimerHandler::makeTimer() {
    auto timer = std::make_unique<orbis::QueueTimer>(orbis::DispatchQueue::global());
    timer->setEventHandler([weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->block_) self->block_();
    });
    if (auto interval = tickInterval(timeInterval_)) timer->schedule(*interval, *interval);
    return timer;
}

void TimerHandler::resume() {
    timerQueue_.sync([this] {
        if (state_ == State::resumed) return;
        state_ = State::resumed;
        if (!timer_) timer_ = makeTimer();
        timer_->resume();
    });
}

void TimerHandler::suspend() {
    timerQueue_.sync([this] {
        if (state_ != State::resumed) return;
        state_ = State::suspended;
        timer_->suspend();
    });
}

TimerHandler::State TimerHandler::state() const {
    State state = State::suspended;
    timerQueue_.sync([&] { state = state_; });
    return state;
}

namespace detail {

namespace {

struct HandlerRef {
    std::shared_ptr<TimerHandler> timer;
    std::vector<std::any> anyHandlers;
};

// The polled types. Timers and handlers are called, made and destroyed
// outside the lock: ticks and handlers may poll, add or stop.
class PollRegistry {
public:
    static PollRegistry& shared() {
        static auto* instance = new PollRegistry;  // never destroyed: ticks may run during exit
        return *instance;
    }

    bool append(PollKey key, std::any& handler) {
        std::lock_guard lock(mutex_);
        auto found = updateHandlers_.find(key);
        if (found == updateHandlers_.end()) return false;
        if (handler.has_value()) found->second.anyHandlers.push_back(std::move(handler));
        return true;
    }

    bool insert(PollKey key, HandlerRef& entry, std::any& handler) {
        std::lock_guard lock(mutex_);
        auto [slot, inserted] = updateHandlers_.try_emplace(key);
        if (!inserted) return false;
        slot->second = std::move(entry);
        if (handler.has_value()) slot->second.anyHandlers.push_back(std::move(handler));
        return true;
    }

    std::optional<HandlerRef> remove(PollKey key) {
        std::lock_guard lock(mutex_);
        auto found = updateHandlers_.find(key);
        if (found == updateHandlers_.end()) return std::nullopt;
        HandlerRef entry = std::move(found->second);
        updateHandlers_.erase(found);
        return entry;
    }

    std::shared_ptr<TimerHandler> timer(PollKey key) {
        std::lock_guard lock(mutex_);
        auto found = updateHandlers_.find(key);
        return found == updateHandlers_.end() ? nullptr : found->second.timer;
    }

    std::optional<std::vector<std::any>> handlers(PollKey key) {
        std::lock_guard lock(mutex_);
        auto found = updateHandlers_.find(key);
        if (found == updateHandlers_.end()) return std::nullopt;
        return found->second.anyHandlers;
    }

private:
    PollRegistry() = default;

    std::mutex mutex_;
    std::unordered_map<PollKey, HandlerRef> updateHandlers_;
};

}  // namespace

bool _poll(PollKey key, const std::function<std::shared_ptr<TimerHandler>()>& makeTimer, std::any handler) {
    PollRegistry& registry = PollRegistry::shared();
    std::optional<HandlerRef> entry;
    for (;;) {
        if (registry.append(key, handler)) return false;
        // Made unlocked: it reads the type's pollingRate. When another thread
        // starts the poll meanwhile, the next turn joins it and this timer goes.
        if (!entry) entry = HandlerRef{makeTimer(), {}};
        if (registry.insert(key, *entry, handler)) return true;
    }
}

bool _addPollingHandler(PollKey key, std::any handler) {
    return PollRegistry::shared().append(key, handler);
}

bool removePoll(PollKey key) {
    std::optional<HandlerRef> entry = PollRegistry::shared().remove(key);
    if (!entry) return false;
    entry->timer->suspend();
    return true;
}

void suspendPollTimer(PollKey key) {
    if (auto timer = PollRegistry::shared().timer(key)) timer->suspend();
}

void resumePollTimer(PollKey key) {
    if (auto timer = PollRegistry::shared().timer(key)) timer->resume();
}

std::optional<std::vector<std::any>> pollingHandlers(PollKey key) {
    return PollRegistry::shared().handlers(key);
}

std::optional<TimerHandler::State> pollTimerState(PollKey key) {
    if (auto timer = PollRegistry::shared().timer(key)) return timer->state();
    return std::nullopt;
}

}  // namespace detail

}  // namespace fetchwell

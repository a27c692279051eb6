#pragma once
// Polling a request type. A type that adopts HTTPPolling is polled as a
// whole: at most one poll per type in the process, on a repeating timer that
// builds a fresh request with the type's `init()` at every tick, sends it and
// hands the response to every handler registered for the type.
//
//   struct StatusRequest : fetchwell::JSONGetRequestable<Status>, fetchwell::HTTPPolling {
//       static constexpr double pollingRate = 60;               // default 300 s
//       static bool shouldFirePoll() { return isOnline(); }     // default true, read at every tick
//       static std::optional<StatusRequest> init() { return StatusRequest{}; }
//       ...
//   };
//
//   fetchwell::poll<StatusRequest>([](const StatusRequest&, const fetchwell::JSONResponse<Status>& response) { ... });
//   fetchwell::addPollingHandler<StatusRequest>(another);
//   fetchwell::stopPolling<StatusRequest>();
//
// The first tick comes `pollingRate` seconds after poll() (read then, once),
// then one every `pollingRate` seconds; a rate that is not a positive number
// of at most 100 years never ticks. A tick sends through the network send
// (shouldSend applies), the canned answer of a mockable type while
// Fetchwell::isMocked is on, or sendFromPoll() of a retrying type
// (HTTPRetryAttempting.hpp); ticks do not wait for their answers, which
// arrive on the main queue.
//
// fetchwell::send() of a polled type (the polled send) pauses the type's
// timer until its response arrives; a tick that fell due meanwhile comes
// once on resume. Its response goes to the caller's completion and then to
// the handlers. While Fetchwell::isMocked is on, a mockable type answers the
// caller alone from its canned values, and the timer is untouched. A send
// whose shouldSend is false sends nothing, answers nothing and leaves the
// timer running.
//
// poll, addPollingHandler and stopPolling may be called on any thread;
// handlers run on the queue of the response, in the order they were added,
// outside every lock of the registry.

#include <any>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Fetchwell/Logger.hpp"
#include "Fetchwell/TypeName.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/QueueTimer.hpp"

namespace fetchwell {

// A handler of a polled type: the request that was sent and its response.
template <HTTPPollingType R>
using PollingHandler = std::function<void(const R&, const typename R::Response&)>;

// The repeating timer of one polled type. Its first tick comes `timeInterval`
// seconds after make(), then one every `timeInterval` seconds, on the global
// queue, never two at once. suspend() holds ticks back; one that fell due
// meanwhile comes once on resume(), and the schedule goes on unchanged. Both
// are idempotent. The timer holds the handler weakly: destroying it stops
// the ticks for good.
class TimerHandler : public std::enable_shared_from_this<TimerHandler> {
public:
    enum class State { suspended, resumed };

    // Started at once.
    static std::shared_ptr<TimerHandler> make(double timeInterval, std::function<void()> block);
    ~TimerHandler();

    TimerHandler(const TimerHandler&) = delete;
    TimerHandler& operator=(const TimerHandler&) = delete;

    void resume();
    void suspend();
    State state() const;
    double timeInterval() const { return timeInterval_; }

private:
    TimerHandler(double timeInterval, std::function<void()> block);
    std::unique_ptr<orbis::QueueTimer> makeTimer();

    const double timeInterval_;
    const std::function<void()> block_;
    // Every resume and suspend runs on it, synchronously; nothing else does.
    const orbis::DispatchQueue timerQueue_;
    std::unique_ptr<orbis::QueueTimer> timer_;  // made on the first resume
    State state_ = State::suspended;
};

// ---------------------------------------------------------------------------
// Requirements

namespace requirements {
FETCHWELL_REQUIREMENT(pollingRate);
FETCHWELL_REQUIREMENT(shouldFirePoll);
FETCHWELL_REQUIREMENT(init);
FETCHWELL_REQUIREMENT(received);
}  // namespace requirements

// Seconds between ticks; default 300. Read when a poll starts.
template <HTTPPollingType R>
double pollingRate() {
    return requirement::readStatic<requirements::pollingRate, R>([] { return 300.0; });
}

// Whether a tick sends its request; default true. Read at every tick.
template <HTTPPollingType R>
bool shouldFirePoll() {
    return requirement::readStatic<requirements::shouldFirePoll, R>([] { return true; });
}

// The request of a tick (`static std::optional<Self> init()`); none makes
// the tick do nothing.
template <HTTPPollingType R>
std::optional<R> init() {
    return requirement::readStatic<requirements::init, R>(requirement::noDefault);
}

// A hook a polled request may declare as `void received(const Response&) const`;
// the library itself never calls it. The default does nothing.
template <HTTPPollingType R>
void received(const R& request, const typename R::Response& response) {
    requirement::read<requirements::received>(
        request, [](const auto&) {}, response);
}

// The send of a tick of a type that also retries (HTTPRetryAttempting.hpp).
template <HTTPPollingType R>
requires HTTPRetryAttemptingType<R>
void sendFromPoll(const R& request, CompletionQueue completionQueue, Completion<R> completion);

// ---------------------------------------------------------------------------
// The registry of polled types (src/HTTPPolling.cpp)

namespace detail {

using PollKey = std::type_index;

template <HTTPPollingType R>
PollKey pollKey() {
    return PollKey(typeid(R));
}

// "<Type>.Type", as fault messages name a type.
template <class R>
std::string metatypeDescription() {
    return typeName<R>() + ".Type";
}

// Polls `key` with the timer `makeTimer` gives, or, when it is polled
// already, only appends the handler (none when empty); the timer is then
// not made. Answers whether the poll started.
bool _poll(PollKey key, const std::function<std::shared_ptr<TimerHandler>()>& makeTimer, std::any handler);
// Appends the handler (none when empty) to the poll of `key`; false when
// `key` is not polled.
bool _addPollingHandler(PollKey key, std::any handler);
// Suspends the timer of `key` and forgets its poll; false when not polled.
bool removePoll(PollKey key);
void suspendPollTimer(PollKey key);
void resumePollTimer(PollKey key);
// The handlers of `key` in the order they were added; none when not polled.
std::optional<std::vector<std::any>> pollingHandlers(PollKey key);
// The state of the timer of `key`; none when not polled.
std::optional<TimerHandler::State> pollTimerState(PollKey key);

template <HTTPPollingType R>
std::any erasedHandler(PollingHandler<R> handler) {
    return handler ? std::any(std::move(handler)) : std::any();
}

// True when a send of this type answers from its canned values now.
template <HTTPPollingType R>
bool answersFromCannedValues() {
    if constexpr (HTTPMockableType<R>)
        return Fetchwell::isMocked.load();
    else
        return false;
}

// Gives the response to the completion, then to every handler of the type.
template <HTTPPollingType R>
void handle(const R& request, const typename R::Response& response, const Completion<R>& completion) {
    if (completion) completion(response);
    std::optional<std::vector<std::any>> handlers = pollingHandlers(pollKey<R>());
    if (!handlers) return;
    for (const std::any& erased : *handlers) {
        if (auto* handler = std::any_cast<PollingHandler<R>>(&erased); handler && *handler)
            (*handler)(request, response);
    }
}

// Sends one request, canned or through the network send (which sends
// nothing and never answers when shouldSend is false), and hands its
// response to handle().
template <HTTPPollingType R>
void _run(const R& request, bool canned, CompletionQueue completionQueue, Completion<R> completion) {
    Completion<R> answer = [request, completion = std::move(completion)](typename R::Response response) {
        handle(request, response, completion);
    };
    if constexpr (HTTPTestMockableType<R>) {
        if (canned) return test(request, std::move(completionQueue), std::move(answer));
    } else if constexpr (HTTPMockableType<R>) {
        if (canned) return mock(request, std::move(completionQueue), std::move(answer));
    }
    sendToNetwork(request, std::move(completionQueue), std::move(answer));
}

// The polled send: the timer of the type pauses until the response arrives
// and resumes before the caller's completion runs. A request that will not
// be answered leaves the timer alone.
template <HTTPPollingType R>
void firePoll(const R& request, CompletionQueue completionQueue, Completion<R> completion) {
    bool canned = answersFromCannedValues<R>();
    if (!canned && !checkShouldSend(request, completionQueue, completion)) return;
    suspendPollTimer(pollKey<R>());
    _run(request, canned, std::move(completionQueue),
         [completion = std::move(completion)](typename R::Response response) {
             resumePollTimer(pollKey<R>());
             if (completion) completion(std::move(response));
         });
}

// The same, for the resends of a retrying polled type.
template <HTTPPollingType R>
void firePollForRetryable(const R& request, CompletionQueue completionQueue, Completion<R> completion) {
    firePoll(request, std::move(completionQueue), std::move(completion));
}

// One tick: a request from init(), sent when shouldFirePoll() allows, its
// response delivered on the main queue to the handlers. `plain` ticks use
// the network send alone, whatever else the type adopts.
template <HTTPPollingType R>
void processTimerInvocation(bool plain) {
    std::optional<R> request = init<R>();
    if (!request) return;
    if (!shouldFirePoll<R>()) return;
    if constexpr (HTTPRetryAttemptingType<R>) {
        if (!plain) {
            sendFromPoll(*request, orbis::DispatchQueue::main(),
                         [sent = *request](typename R::Response response) { handle(sent, response, Completion<R>()); });
            return;
        }
    }
    _run(*request, !plain && answersFromCannedValues<R>(), orbis::DispatchQueue::main(), Completion<R>());
}

template <HTTPPollingType R>
std::shared_ptr<TimerHandler> makePollTimer(bool plain) {
    return TimerHandler::make(pollingRate<R>(), [plain] { processTimerInvocation<R>(plain); });
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Type-level operations

// Starts polling R, or, when R is polled already, only adds the handler.
template <HTTPPollingType R>
void poll(PollingHandler<R> handler = {}) {
    detail::_poll(
        detail::pollKey<R>(), [] { return detail::makePollTimer<R>(false); },
        detail::erasedHandler<R>(std::move(handler)));
}

// Adds a handler to the poll of R. When R is not polled, that is logged as a
// fault and a poll starts with this handler, whose ticks use the network
// send alone.
template <HTTPPollingType R>
void addPollingHandler(PollingHandler<R> handler) {
    std::any erased = detail::erasedHandler<R>(std::move(handler));
    if (detail::_addPollingHandler(detail::pollKey<R>(), erased)) return;
    logger().fault("Polling handler should already be provided " + detail::metatypeDescription<R>());
    detail::_poll(
        detail::pollKey<R>(), [] { return detail::makePollTimer<R>(true); }, std::move(erased));
}

// Stops polling R and drops its handlers; a fault when R is not polled.
template <HTTPPollingType R>
void stopPolling() {
    if (!detail::removePoll(detail::pollKey<R>()))
        logger().fault("Not currently polling " + detail::metatypeDescription<R>());
}

// The send of a polled type (fetchwell::send routes here).
template <HTTPPollingType R>
void polledSend(const R& request, CompletionQueue completionQueue, Completion<R> completion) {
    if (detail::answersFromCannedValues<R>()) {
        if constexpr (HTTPTestMockableType<R>)
            test(request, std::move(completionQueue), std::move(completion));
        else if constexpr (HTTPMockableType<R>)
            mock(request, std::move(completionQueue), std::move(completion));
        return;
    }
    detail::firePoll(request, std::move(completionQueue), std::move(completion));
}

}  // namespace fetchwell

#pragma once
// Resending a failed request. A type that adopts HTTPRetryAttempting declares
// three static values, none with a default:
//
//   struct UploadLogRequest : fetchwell::DataPostRequestable, fetchwell::HTTPRetryAttempting {
//       static constexpr double retryInterval = 5;        // seconds before every resend
//       static constexpr std::int64_t maxRetryCount = 3;  // the budget
//       static constexpr std::int64_t retryDelta = 10;    // seconds added per earlier failure
//       ...
//   };
//
//   fetchwell::sendAttemptingRetry(request, [](fetchwell::HTTPRetryResult<fetchwell::DataResponse> result) { ... });
//
// A response fails when its result carries an error, whatever the error.
// A failed response is followed by a resend while the failures before it
// number at most maxRetryCount, so a request is sent at most
// maxRetryCount + 2 times; a negative budget never resends. The k-th resend
// waits retryInterval + (k - 1) × retryDelta seconds from the failed answer.
// A delay that cannot be scheduled (the product leaves the 64-bit range, the
// sum is not a number or longer than 100 years) ends the sequence there with
// totalFailure; a negative delay resends at once. maxRetryCount is read at
// every attempt, retryInterval and retryDelta at every resend.
//
// The completion runs once, on the completion queue, with the whole story:
// noFailure, partialFailure (with the failures before the success) or
// totalFailure (every failed response, oldest first). Each sequence has its
// own serial queue (retryQueue()); there is no cancel. A request that is not
// answered (shouldSend false) leaves its sequence open and never completes.
//
// A type that is also polled (HTTPPolling.hpp) sends every attempt through
// the polled send, pausing its poll timer; its ticks send through
// sendFromPoll(), whose first attempt goes straight to the request's send
// and which hands on the one response that ended the sequence.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Fetchwell/Logger.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/DispatchQueue.hpp"

namespace fetchwell {

// How a retry sequence ended. Plain values: copies share nothing with the
// sequence.
template <class Response>
class HTTPRetryResult {
public:
    enum class Case { noFailure, partialFailure, totalFailure };

    // The first attempt succeeded.
    static HTTPRetryResult noFailure(Response successful) {
        return HTTPRetryResult(Case::noFailure, std::move(successful), {});
    }
    // An attempt after `failures` (oldest first) succeeded.
    static HTTPRetryResult partialFailure(Response successful, std::vector<Response> failures) {
        return HTTPRetryResult(Case::partialFailure, std::move(successful), std::move(failures));
    }
    // No attempt succeeded; `failures` holds them all, the last one included.
    static HTTPRetryResult totalFailure(std::vector<Response> failures) {
        return HTTPRetryResult(Case::totalFailure, std::nullopt, std::move(failures));
    }

    Case resultCase() const { return case_; }
    // The successful response; none for totalFailure.
    const std::optional<Response>& successfulResponse() const { return successful_; }
    // Empty for noFailure.
    const std::vector<Response>& failedResponses() const { return failures_; }
    std::int64_t failCount() const { return static_cast<std::int64_t>(failures_.size()); }

private:
    HTTPRetryResult(Case resultCase, std::optional<Response> successful, std::vector<Response> failures)
        : case_(resultCase), successful_(std::move(successful)), failures_(std::move(failures)) {}

    Case case_;
    std::optional<Response> successful_;
    std::vector<Response> failures_;
};

template <HTTPRetryAttemptingType R>
using RetryCompletion = std::function<void(HTTPRetryResult<typename R::Response>)>;

// ---------------------------------------------------------------------------
// Requirements: static values without defaults

namespace requirements {
FETCHWELL_REQUIREMENT(retryInterval);
FETCHWELL_REQUIREMENT(maxRetryCount);
FETCHWELL_REQUIREMENT(retryDelta);
}  // namespace requirements

// Seconds before every resend.
template <HTTPRetryAttemptingType R>
double retryInterval() {
    return requirement::readStatic<requirements::retryInterval, R>(requirement::noDefault);
}

// The budget of resends.
template <HTTPRetryAttemptingType R>
std::int64_t maxRetryCount() {
    return requirement::readStatic<requirements::maxRetryCount, R>(requirement::noDefault);
}

// Seconds added to the wait per earlier failure.
template <HTTPRetryAttemptingType R>
std::int64_t retryDelta() {
    return requirement::readStatic<requirements::retryDelta, R>(requirement::noDefault);
}

// A new serial queue at every call; a sequence takes one when it starts.
template <HTTPRetryAttemptingType R>
orbis::DispatchQueue retryQueue(const R&) {
    return orbis::DispatchQueue("com.kelda.vzr.HTTPRetryAttempting.queue");
}

namespace detail {

// The polled send (HTTPPolling.hpp).
template <HTTPPollingType R>
void firePollForRetryable(const R& request, CompletionQueue completionQueue, Completion<R> completion);

// Longer delays would overflow the clock's deadlines.
inline constexpr double kLongestRetryDelay = 100.0 * 365 * 24 * 60 * 60;

// Seconds before the resend that follows a failed response with n failures
// before it: interval + n × delta, at least zero. None when it cannot be
// scheduled.
inline std::optional<double> retryDelay(double interval, std::int64_t n, std::int64_t delta) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(n, delta, &product)) return std::nullopt;
    double delay = interval + static_cast<double>(product);
    if (!std::isfinite(delay) || delay > kLongestRetryDelay) return std::nullopt;
    return std::max(delay, 0.0);
}

template <class Response>
bool isFailure(const Response& response) {
    return static_cast<bool>(response.result.error());
}

// The result of a sequence that ends with `last`.
template <class Response>
HTTPRetryResult<Response> retryResult(Response last, std::vector<Response> failures) {
    if (isFailure(last)) {
        failures.push_back(std::move(last));
        return HTTPRetryResult<Response>::totalFailure(std::move(failures));
    }
    if (failures.empty()) return HTTPRetryResult<Response>::noFailure(std::move(last));
    return HTTPRetryResult<Response>::partialFailure(std::move(last), std::move(failures));
}

// Runs `resend` on `queue` at the next try's time: now, then the delay for
// n earlier failures. False, and nothing scheduled, when the delay cannot be.
template <HTTPRetryAttemptingType R>
bool scheduleResend(const orbis::DispatchQueue& queue, std::int64_t n, orbis::Block resend) {
    const auto now = orbis::Clock::current().uptime();
    const double interval = retryInterval<R>();
    const std::int64_t delta = retryDelta<R>();
    std::optional<double> delay = retryDelay(interval, n, delta);
    if (!delay) return false;
    const auto spent = orbis::Clock::current().uptime() - now;
    queue.asyncAfter(orbis::Seconds(*delay) - spent, std::move(resend));
    return true;
}

// The request's own send, without the polled send of a polled type: its
// member send, its canned answer while Fetchwell::isMocked is on, else the
// network send.
template <HTTPRequestableType R>
void sendDirectly(const R& request, CompletionQueue completionQueue, Completion<R> completion) {
    requirement::read<requirements::send, true>(
        request, [&](const auto& r) { sendMockAware(r, std::move(completionQueue), std::move(completion)); },
        completionQueue, completion);
}

// How an attempt goes out: fetchwell::send answered on the retry queue; for
// a polled type the polled send, or (the first attempt of a poll tick) the
// request's own send, answered on the completion queue.
enum class RetryRoad { send, polledSend, pollTick };

template <HTTPRetryAttemptingType R>
void sendOnRoad(const R& request, RetryRoad road, const CompletionQueue& completionQueue,
                const orbis::DispatchQueue& retryQueue, Completion<R> answer) {
    if constexpr (HTTPPollingType<R>) {
        if (road == RetryRoad::pollTick) return sendDirectly(request, completionQueue, std::move(answer));
        if (road == RetryRoad::polledSend) return firePollForRetryable(request, completionQueue, std::move(answer));
    }
    fetchwell::send(request, retryQueue, std::move(answer));
}

// One attempt of a sequence. A resend takes the polled send for a polled
// type and starts on the retry queue, else fetchwell::send from the global
// queue.
template <HTTPRetryAttemptingType R>
void sendAttempt(const R& request, RetryRoad road, CompletionQueue completionQueue, orbis::DispatchQueue retryQueue,
                 std::vector<typename R::Response> failedResponses, RetryCompletion<R> completion) {
    using Response = typename R::Response;
    const std::int64_t maxRetries = maxRetryCount<R>();
    const bool polled = road != RetryRoad::send;
    const R copy = request;
    Completion<R> answer = [copy, polled, completionQueue, retryQueue, failedResponses = std::move(failedResponses),
                            maxRetries, completion = std::move(completion)](Response response) {
        const auto n = static_cast<std::int64_t>(failedResponses.size());
        if (isFailure(response) && n <= maxRetries) {
            std::vector<Response> failures = failedResponses;
            failures.push_back(response);
            const RetryRoad next = polled ? RetryRoad::polledSend : RetryRoad::send;
            orbis::Block resend = [copy, next, completionQueue, retryQueue, failures = std::move(failures),
                                   completion] {
                sendAttempt(copy, next, completionQueue, retryQueue, failures, completion);
            };
            const orbis::DispatchQueue resendQueue = polled ? retryQueue : orbis::DispatchQueue::global();
            if (scheduleResend<R>(resendQueue, n, std::move(resend))) return;
        }
        deliver(completionQueue, completion, retryResult(std::move(response), failedResponses));
    };
    sendOnRoad(copy, road, completionQueue, retryQueue, std::move(answer));
}

// The response that ended a sequence: the successful one, else the last
// failure. A result without any response is a fault; its stand-in carries
// completionWithoutResponseFromPolling.
template <class Response>
Response responseEndingSequence(const HTTPRetryResult<Response>& result) {
    if (result.successfulResponse()) return *result.successfulResponse();
    if (!result.failedResponses().empty()) return result.failedResponses().back();
    logger().fault("Hit completion without some sort response. This is an invalid state.");
    return Response(std::nullopt, std::nullopt, nullptr,
                    HTTPUnknownError::completionWithoutResponseFromPolling(
                        SourcePosition::current("sendFromPoll(completionQueue:completion:)")));
}

}  // namespace detail

// Sends the request, resending after failures as the type's values say, and
// completes once, on the completion queue (the global pool when none), with
// the result.
template <HTTPRetryAttemptingType R>
void sendAttemptingRetry(const R& request, CompletionQueue completionQueue, RetryCompletion<R> completion) {
    const auto road = HTTPPollingType<R> ? detail::RetryRoad::polledSend : detail::RetryRoad::send;
    detail::sendAttempt(request, road, std::move(completionQueue), retryQueue(request), {}, std::move(completion));
}

// The same, completing on the main queue.
template <HTTPRetryAttemptingType R>
void sendAttemptingRetry(const R& request, RetryCompletion<R> completion) {
    sendAttemptingRetry(request, orbis::DispatchQueue::main(), std::move(completion));
}

// The send of a poll tick of a retrying polled type: a retry sequence whose
// first attempt goes straight to the request's send and whose resends go
// through the polled send; completes once with the response that ended it.
template <HTTPPollingType R>
requires HTTPRetryAttemptingType<R>
void sendFromPoll(const R& request, CompletionQueue completionQueue, Completion<R> completion) {
    using Response = typename R::Response;
    detail::sendAttempt(request, detail::RetryRoad::pollTick, completionQueue, retryQueue(request), {},
                        [completionQueue, completion = std::move(completion)](HTTPRetryResult<Response> result) {
                            detail::deliver(completionQueue, completion, detail::responseEndingSequence(result));
                        });
}

}  // namespace fetchwell

#pragma once
// Sending an array of requests of one type and getting all the responses
// back together, either all in flight at once (parallel) or one after
// another, each waiting for the previous answer or its time-out (serial).
//
//   fetchwell::send(requests, orbis::DispatchQueue::main(), /*shouldParallelize=*/true,
//                   [](const ItemRequest& request, const fetchwell::DataResponse& response) { ... },
//                   [](std::vector<fetchwell::DataResponse> responses) { ... });
//
// Every element goes through its own fetchwell::send, so mocks, polling and
// transfers apply per element; responses, update calls and appends happen
// on the completion queue. The completion runs once, asynchronously on the
// completion queue (the global pool when none is given).
//
// Parallel: the list is in arrival order. An element whose shouldSend is
// false is not waited for, since the network send never answers it; should
// its send answer anyway (canned answers ignore shouldSend), the response
// reaches update, and the list only when it arrives before the batch ends.
//
// Serial: every serial batch of the process runs its loop on one queue,
// serialArrayQueue(), so batches run one after the other. Each element gets
// its timeoutInterval, in whole seconds (the fraction dropped), to answer;
// otherwise a response with unacceptableStatus(requestTimeout) takes its
// place and the real one, when it comes, still reaches update. A time-out
// that is not a number or below one second means no wait; one too large for
// the clock means waiting until the answer comes. The completion queue must
// not be a queue that waits for the batch.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Bedrock/Async.hpp"
#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Fetchwell/TypeName.hpp"
#include "Orbis/DispatchQueue.hpp"

namespace fetchwell {

// An ordered list whose appends and reads are serialised on its own queue.
template <class Element>
class ThreadSafeArray {
public:
    ThreadSafeArray() : queue_("com.kelda.fetchwell.ThreadSafeArray<" + typeName<Element>() + ">.queue") {}

    const orbis::DispatchQueue& queue() const { return queue_; }

    void append(Element element) {
        queue_.sync([&] { array_.push_back(std::move(element)); });
    }
    // A copy: later appends never change a list already handed out.
    std::vector<Element> array() const {
        std::vector<Element> copy;
        queue_.sync([&] { copy = array_; });
        return copy;
    }

private:
    orbis::DispatchQueue queue_;
    std::vector<Element> array_;
};

// The serial queue on which the loop of every serial batch runs.
orbis::DispatchQueue serialArrayQueue();

template <class R>
using ArrayUpdate = std::function<void(const R&, const typename R::Response&)>;
template <class R>
using ArrayCompletion = std::function<void(std::vector<typename R::Response>)>;

namespace detail {

// A one-shot signal that a serial element has answered.
class ArrayAnswerSignal {
public:
    void signal();
    // Waits until signalled or until the limit has passed (no limit: until
    // signalled); answers whether it was signalled.
    bool wait(std::optional<std::chrono::seconds> limit);

private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    bool answered_ = false;
};

// How long a serial element may take: its time-out in whole seconds, the
// fraction dropped; zero for a time-out that is not a number or below one
// second; no limit when the deadline would not fit the clock.
std::optional<std::chrono::seconds> serialWaitLimit(double timeoutInterval);

}  // namespace detail

// All requests in flight at once, sent from the caller's thread.
template <HTTPRequestableType R>
void sendParallel(const std::vector<R>& requests, CompletionQueue completionQueue,
                  std::type_identity_t<ArrayUpdate<R>> update, std::type_identity_t<ArrayCompletion<R>> completion) {
    using Response = typename R::Response;
    struct Batch {
        ThreadSafeArray<Response> results;
        // One for each awaited element, and one released when every send has started.
        std::atomic<std::size_t> outstanding{1};
        CompletionQueue queue;
        ArrayCompletion<R> completion;

        static void leave(const std::shared_ptr<Batch>& batch) {
            if (batch->outstanding.fetch_sub(1) != 1) return;
            bedrock::async(batch->queue, [batch] {
                if (batch->completion) batch->completion(batch->results.array());
            });
        }
    };
    auto batch = std::make_shared<Batch>();
    batch->queue = completionQueue;
    batch->completion = std::move(completion);

    for (const R& request : requests) {
        bool awaited = shouldSend(request);
        if (awaited) batch->outstanding.fetch_add(1);
        fetchwell::send(request, completionQueue,
                        Completion<R>([batch, update, awaited, copy = request](Response response) {
                            if (update) update(copy, response);
                            batch->results.append(std::move(response));
                            if (awaited) Batch::leave(batch);
                        }));
    }
    Batch::leave(batch);
}

// One request at a time, on serialArrayQueue().
template <HTTPRequestableType R>
void sendSerial(const std::vector<R>& requests, CompletionQueue completionQueue,
                std::type_identity_t<ArrayUpdate<R>> update, std::type_identity_t<ArrayCompletion<R>> completion) {
    using Response = typename R::Response;
    serialArrayQueue().async(
        [requests, completionQueue, update = std::move(update), completion = std::move(completion)] {
            auto results = std::make_shared<ThreadSafeArray<Response>>();
            for (const R& request : requests) {
                auto answer = std::make_shared<detail::ArrayAnswerSignal>();
                fetchwell::send(request, completionQueue,
                                Completion<R>([results, answer, update, copy = request](Response response) {
                                    if (update) update(copy, response);
                                    results->append(std::move(response));
                                    answer->signal();
                                }));
                if (!answer->wait(detail::serialWaitLimit(timeoutInterval(request))))
                    results->append(Response(std::nullopt, std::nullopt, nullptr,
                                             HTTPResponseError::unacceptableStatus(HTTPStatus::requestTimeout)));
            }
            bedrock::async(completionQueue, [results, completion] {
                if (completion) completion(results->array());
            });
        });
}

// Sends every request, in parallel or one after another, and calls the
// completion once with their responses; it returns at once.
template <HTTPRequestableType R>
void send(const std::vector<R>& requests, CompletionQueue completionQueue, bool shouldParallelize,
          std::type_identity_t<ArrayUpdate<R>> update, std::type_identity_t<ArrayCompletion<R>> completion) {
    if (requests.empty()) {
        bedrock::async(completionQueue, [completion = std::move(completion)] {
            if (completion) completion({});
        });
        return;
    }
    if (shouldParallelize)
        sendParallel(requests, std::move(completionQueue), std::move(update), std::move(completion));
    else
        sendSerial(requests, std::move(completionQueue), std::move(update), std::move(completion));
}

// The same, in parallel, without update, completing on the main queue.
template <HTTPRequestableType R>
void send(const std::vector<R>& requests, std::type_identity_t<ArrayCompletion<R>> completion) {
    send(requests, orbis::DispatchQueue::main(), true, nullptr, std::move(completion));
}

}  // namespace fetchwell

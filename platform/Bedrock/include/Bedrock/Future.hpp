#pragma once
// A value that arrives later: pending until marked completed (with a value)
// or failed (with an error), once. Future is a cheap handle; copies refer to
// the same future and compare equal.
//
// Handlers added with onComplete/onSuccess/onFailure run exactly once each on
// their executor, whether added before or after the future settles; handlers
// added before settling are submitted in the order they were added. A handler
// is released once it has been submitted, so a handler may hold the future.
//
// A future also keeps values under names (set/get), for whoever extends it
// with state of its own (progress handlers, for example).
//
// Every operation is thread-safe. Handlers must not throw.

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Bedrock/ErrorRef.hpp"
#include "Bedrock/Executor.hpp"
#include "Bedrock/Result.hpp"

namespace bedrock {

template <typename T>
class Future {
public:
    using CompletionHandler = std::function<void(const Result<T>&)>;
    using SuccessHandler = std::function<void(const T&)>;
    using FailureHandler = std::function<void(const ErrorRef&)>;

    // A pending future.
    Future() : state_(std::make_shared<State>()) {}

    // Settle the future. Only the first mark counts: answers false (and does
    // nothing) when the future was settled already.
    bool markCompletion(T value) const { return mark(Result<T>::success(std::move(value))); }
    bool markFailure(ErrorRef error) const { return mark(Result<T>::failure(std::move(error))); }
    bool mark(Result<T> result) const;

    bool isPending() const;
    // The outcome, none while pending.
    std::optional<Result<T>> result() const;

    // Handlers run on the given executor, or on the main queue when none is given.
    const Future& onComplete(FutureExecutor executor, CompletionHandler handler) const;
    const Future& onComplete(CompletionHandler handler) const {
        return onComplete(orbis::DispatchQueue::main(), std::move(handler));
    }
    const Future& onSuccess(FutureExecutor executor, SuccessHandler handler) const;
    const Future& onSuccess(SuccessHandler handler) const {
        return onSuccess(orbis::DispatchQueue::main(), std::move(handler));
    }
    const Future& onFailure(FutureExecutor executor, FailureHandler handler) const;
    const Future& onFailure(FailureHandler handler) const {
        return onFailure(orbis::DispatchQueue::main(), std::move(handler));
    }

    // Named values kept with this future: get answers what the last set
    // stored under the name, none before. get<V> also answers none when the
    // stored value is not a V.
    void set(const std::string& name, std::any value) const;
    template <typename V = std::any>
    std::optional<V> get(const std::string& name) const;

    friend bool operator==(const Future& a, const Future& b) { return a.state_ == b.state_; }

private:
    struct Handler {
        FutureExecutor executor;
        CompletionHandler run;
    };
    struct State {
        std::mutex mutex;
        std::optional<Result<T>> result;  // never changes once set
        std::vector<Handler> handlers;
        std::unordered_map<std::string, std::any> values;
    };

    void submit(Handler handler) const;

    std::shared_ptr<State> state_;
};

template <typename T>
bool Future<T>::mark(Result<T> result) const {
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->result) return false;
        state_->result.emplace(std::move(result));
        handlers.swap(state_->handlers);
    }
    for (auto& handler : handlers) submit(std::move(handler));
    return true;
}

template <typename T>
bool Future<T>::isPending() const {
    std::lock_guard lock(state_->mutex);
    return !state_->result;
}

template <typename T>
std::optional<Result<T>> Future<T>::result() const {
    std::lock_guard lock(state_->mutex);
    return state_->result;
}

template <typename T>
const Future<T>& Future<T>::onComplete(FutureExecutor executor, CompletionHandler handler) const {
    Handler entry{std::move(executor), std::move(handler)};
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->result) {
            state_->handlers.push_back(std::move(entry));
            return *this;
        }
    }
    submit(std::move(entry));
    return *this;
}

template <typename T>
const Future<T>& Future<T>::onSuccess(FutureExecutor executor, SuccessHandler handler) const {
    return onComplete(std::move(executor), [handler = std::move(handler)](const Result<T>& result) {
        if (auto* body = result.body()) handler(*body);
    });
}

template <typename T>
const Future<T>& Future<T>::onFailure(FutureExecutor executor, FailureHandler handler) const {
    return onComplete(std::move(executor), [handler = std::move(handler)](const Result<T>& result) {
        if (result.isFailure()) handler(result.error());
    });
}

template <typename T>
void Future<T>::submit(Handler handler) const {
    // The result is immutable once set, so the block reads it without the lock.
    handler.executor.execute([state = state_, run = std::move(handler.run)] { run(*state->result); });
}

template <typename T>
void Future<T>::set(const std::string& name, std::any value) const {
    std::lock_guard lock(state_->mutex);
    state_->values.insert_or_assign(name, std::move(value));
}

template <typename T>
template <typename V>
std::optional<V> Future<T>::get(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->values.find(name);
    if (found == state_->values.end()) return std::nullopt;
    if constexpr (std::is_same_v<V, std::any>) {
        return found->second;
    } else {
        if (auto* value = std::any_cast<V>(&found->second)) return *value;
        return std::nullopt;
    }
}

}  // namespace bedrock

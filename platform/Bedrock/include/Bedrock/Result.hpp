#pragma once
// A two-case result: success with a body of type T, or failure with an error.
// Plain copyable value; the error is shared (ErrorRef), the body copied.

#include <concepts>
#include <stdexcept>
#include <utility>
#include <variant>

#include "Bedrock/ErrorRef.hpp"

namespace bedrock {

template <typename T>
class Result {
public:
    static Result success(T body) { return Result(std::in_place_index<0>, std::move(body)); }
    // A failure always carries an error: an empty one is replaced by a
    // std::logic_error saying so.
    static Result failure(ErrorRef error) {
        if (!error) error = std::logic_error("failure without an error");
        return Result(std::in_place_index<1>, std::move(error));
    }

    bool isSuccess() const noexcept { return storage_.index() == 0; }
    bool isFailure() const noexcept { return storage_.index() == 1; }

    // The body of a success, nullptr for a failure.
    const T* body() const noexcept { return std::get_if<0>(&storage_); }
    T* body() noexcept { return std::get_if<0>(&storage_); }
    // The error of a failure (never empty), no error for a success.
    ErrorRef error() const {
        auto* error = std::get_if<1>(&storage_);
        return error ? *error : ErrorRef();
    }
    // The body, or throws the failure's error.
    const T& get() const {
        if (auto* error = std::get_if<1>(&storage_)) error->rethrow();
        return std::get<0>(storage_);
    }

    // Equal bodies, or the same error object.
    friend bool operator==(const Result& a, const Result& b) requires std::equality_comparable<T> {
        return a.storage_ == b.storage_;
    }

private:
    template <std::size_t I, typename V>
    Result(std::in_place_index_t<I> index, V&& value) : storage_(index, std::forward<V>(value)) {}

    std::variant<T, ErrorRef> storage_;
};

}  // namespace bedrock

#pragma once
// The error value that results and futures carry: a shared, immutable
// exception object that keeps its dynamic type. Copies refer to the same
// object; it can be inspected (as<T>()), logged (get()) and thrown again with
// its own type (rethrow()).
//
//   bedrock::ErrorRef error = bedrock::makeError<ZipError>(ZipError::zipFailed);
//   if (auto* zip = error.as<ZipError>()) ...
//
//   catch (...) { future.markFailure(bedrock::ErrorRef::current()); }

#include <cassert>
#include <concepts>
#include <exception>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace bedrock {

class ErrorRef {
public:
    // No error.
    ErrorRef() noexcept = default;
    // A copy of a concrete error value. Pass the error's own type: a reference
    // to a base class would keep only the base part.
    template <typename E>
    requires(std::derived_from<std::remove_cvref_t<E>, std::exception> && !std::is_abstract_v<std::remove_cvref_t<E>> &&
             !std::same_as<std::remove_cvref_t<E>, ErrorRef>) ErrorRef(E&& error)
        : ErrorRef(std::make_exception_ptr(std::forward<E>(error))) {
        assert(typeid(error) == typeid(std::remove_cvref_t<E>) && "ErrorRef made from a base-class reference");
    }
    // A captured exception. One that is not a std::exception becomes a
    // std::runtime_error saying so; a null pointer gives no error.
    explicit ErrorRef(std::exception_ptr error);
    // The exception being handled; call inside a catch block.
    static ErrorRef current() { return ErrorRef(std::current_exception()); }

    explicit operator bool() const noexcept { return error_ != nullptr; }
    const std::exception* get() const noexcept { return error_; }
    const std::exception& operator*() const noexcept { return *error_; }
    const std::exception* operator->() const noexcept { return error_; }

    template <typename T>
    const T* as() const noexcept {
        return dynamic_cast<const T*>(error_);
    }
    template <typename T>
    bool is() const noexcept {
        return as<T>() != nullptr;
    }
    // what(); empty for no error.
    std::string message() const { return error_ ? std::string(error_->what()) : std::string(); }
    // Throws the error with its dynamic type; std::logic_error for no error.
    [[noreturn]] void rethrow() const;
    const std::exception_ptr& exceptionPtr() const noexcept { return holder_; }

    // The same error object.
    friend bool operator==(const ErrorRef& a, const ErrorRef& b) noexcept { return a.error_ == b.error_; }

private:
    std::exception_ptr holder_;
    const std::exception* error_ = nullptr;
};

template <typename E, typename... Args>
requires std::derived_from<E, std::exception> ErrorRef makeError(Args&&... args) {
    return ErrorRef(E(std::forward<Args>(args)...));
}

}  // namespace bedrock

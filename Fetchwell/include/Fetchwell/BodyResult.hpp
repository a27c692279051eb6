#pragma once
// The two-case result every response carries: success with a body of type T
// (which may be absent: 204, an empty answer), or failure with an error.
// Built on bedrock::Result; each response family names it:
//
//   DataResult           BodyResult<bedrock::Data>     (DataResponse.hpp)
//   JSONResult<T>        BodyResult<T, JSONDescription> (JSONResponse.hpp)
//   DownloadResult<T>    BodyResult<T>                 (DownloadResponse.hpp)
//
// Plain copyable value; the error is shared (ErrorRef), the body copied.

#include <concepts>
#include <optional>
#include <string>
#include <utility>

#include "Bedrock/ErrorRef.hpp"
#include "Bedrock/Result.hpp"
#include "Orbis/URL.hpp"

namespace fetchwell {

namespace detail {
// ".success" or ".failure".
struct SuccessOrFailure {
    template <class Result>
    static std::string of(const Result& result) {
        return result.isSuccessful() ? ".success" : ".failure";
    }
};
}  // namespace detail

template <class T, class Description = detail::SuccessOrFailure>
class BodyResult {
public:
    using Body = T;

    static BodyResult success(std::optional<T> body) { return BodyResult(Stored::success(std::move(body))); }
    // A failure always carries an error (bedrock::Result puts one in place
    // of an empty one).
    static BodyResult failure(bedrock::ErrorRef error) { return BodyResult(Stored::failure(std::move(error))); }

    bool isSuccessful() const { return stored_.isSuccess(); }
    // The body of a success; nullptr for a failure or a success without body.
    const T* body() const {
        const std::optional<T>* body = stored_.body();
        return body && *body ? &**body : nullptr;
    }
    // The body under the name JSON requests give it.
    const T* json() const { return body(); }
    // The body under its name when it is a downloaded file's URL.
    const orbis::URL* url() const requires std::same_as<T, orbis::URL> { return body(); }
    // The error of a failure, no error for a success.
    bedrock::ErrorRef error() const { return stored_.error(); }
    std::string debugDescription() const { return Description::of(*this); }

    // The general result underneath.
    const bedrock::Result<std::optional<T>>& result() const { return stored_; }

private:
    using Stored = bedrock::Result<std::optional<T>>;
    explicit BodyResult(Stored stored) : stored_(std::move(stored)) {}

    Stored stored_;
};

}  // namespace fetchwell

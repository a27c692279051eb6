#include "Bedrock/ErrorRef.hpp"

#include <stdexcept>

namespace bedrock {

ErrorRef::ErrorRef(std::exception_ptr error) {
    if (!error) return;
    // Rethrowing hands back the very object the pointer keeps alive, so the
    // address stays valid for as long as holder_ does.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        holder_ = std::move(error);
        error_ = &thrown;
    } catch (...) {
        holder_ = std::make_exception_ptr(std::runtime_error("non-standard exception"));
        try {
            std::rethrow_exception(holder_);
        } catch (const std::exception& replacement) {
            error_ = &replacement;
        }
    }
}

void ErrorRef::rethrow() const {
    if (!holder_) throw std::logic_error("ErrorRef::rethrow without an error");
    std::rethrow_exception(holder_);
}

}  // namespace bedrock

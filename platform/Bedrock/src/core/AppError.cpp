/*
 * Keeps the text of what() behind one atomic pointer that the object owns: the first call builds
 * it, later calls reuse it, and assignment or destruction frees it.
 */
#include "Bedrock/AppError.hpp"

namespace bedrock {

AppError::~AppError() {
    delete whatText_.load(std::memory_order_acquire);
}

AppError& AppError::operator=(const AppError& other) noexcept {
    if (this != &other) {
        std::exception::operator=(other);
        chronicle::ErrorLoggable::operator=(other);
        delete whatText_.exchange(nullptr, std::memory_order_acq_rel);
    }
    return *this;
}

const char* AppError::what() const noexcept {
    if (const std::string* text = whatText_.load(std::memory_order_acquire)) return text->c_str();
    try {
        auto* made = new std::string(message());
        const std::string* expected = nullptr;
        // When two threads build the text at once, one pointer is stored; the loser's failed
        // exchange leaves that pointer in expected, so both return the same string.
        if (whatText_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made->c_str();
        delete made;  // another thread got there first
        return expected->c_str();
    } catch (...) {
        return "bedrock::AppError";
    }
}

Dictionary AppError::errorUserInfo() const {
    return Dictionary{{"description", Value(message())}};
}

}  // namespace bedrock

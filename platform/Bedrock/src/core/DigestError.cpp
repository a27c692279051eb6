/*
 * Turns a failed digest into one sentence for the reader, choosing the wording by case and filling
 * in the operation and the reason from the payload.
 */
#include "Bedrock/DigestError.hpp"

namespace bedrock {

std::string DigestError::message() const {
    const auto& [operation, reason] = payload();
    switch (errorCase()) {
        case Case::unavailable:
            return operation + " cannot be computed: " + reason + ".";
        case Case::failed:
            return operation + " failed: " + reason + ".";
        case Case::unreadable:
            return operation + " failed: the file cannot be read: " + reason + ".";
    }
    return {};
}

}  // namespace bedrock

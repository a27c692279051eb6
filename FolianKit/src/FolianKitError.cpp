/*
 * Describes an exception as text, choosing the form by its dynamic type: token error first, then
 * platform error, then the bare type name with what().
 */
#include "FolianKit/FolianKitError.hpp"

#include <typeinfo>

#include "Chronicle/ErrorLoggable.hpp"
#include "FolianKit/JWTError.hpp"
#include "Orbis/Error.hpp"

namespace foliankit::detail {
namespace {

// Keeps what follows the last "::", so a::b::C becomes C; a name without "::" is returned whole.
std::string unqualified(std::string name) {
    std::size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace

std::string describing(const std::exception& error) {
    if (auto* token = dynamic_cast<const JWTError*>(&error)) return "JWTError(message: \"" + token->message() + "\")";
    if (auto* platform = dynamic_cast<const orbis::Error*>(&error)) {
        return "Error Domain=" + platform->domain() + " Code=" + std::to_string(platform->code()) + " \"" +
               platform->localizedDescription() + "\"";
    }
    // Since std::exception is polymorphic, typeid on the reference gives the thrown object's own
    // type, not the base.
    return unqualified(chronicle::demangledTypeName(typeid(error))) + "(" + error.what() + ")";
}

}  // namespace foliankit::detail

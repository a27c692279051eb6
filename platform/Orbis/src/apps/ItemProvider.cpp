/*
 * Keeps items paired with type identifiers, reports which types it holds, and delivers an item to
 * a completion through the global queue. Identifiers match by plain string equality, with no type
 * hierarchy consulted.
 */
#include "Orbis/Apps/ItemProvider.hpp"

#include "Orbis/DispatchQueue.hpp"

namespace orbis::apps {

ItemProvider::ItemProvider(ProvidedItem item, std::string_view typeIdentifier) {
    items_.emplace_back(std::string(typeIdentifier), std::move(item));
}

std::vector<std::string> ItemProvider::registeredTypeIdentifiers() const {
    std::vector<std::string> identifiers;
    for (const auto& [identifier, item] : items_) identifiers.push_back(identifier);
    return identifiers;
}

bool ItemProvider::hasItemConformingTo(std::string_view typeIdentifier) const {
    for (const auto& entry : items_)
        if (entry.first == typeIdentifier) return true;
    return false;
}

// The first entry whose identifier matches wins, and the completion gets either that item or an
// error, never both. An empty completion ends the call before any lookup.
void ItemProvider::loadItem(std::string_view typeIdentifier, LoadCompletion completion) const {
    if (!completion) return;
    std::optional<ProvidedItem> found;
    for (const auto& [identifier, item] : items_) {
        if (identifier == typeIdentifier) {
            found = item;
            break;
        }
    }
    std::optional<Error> error;
    if (!found) {
        error = Error(kErrorDomain, kUnavailableCoercionError,
                      "Could not coerce an item to type \"" + std::string(typeIdentifier) + "\".");
    }
    // The block owns copies of its data, so neither this provider nor the caller's string has to
    // outlive the call.
    DispatchQueue::global().async([completion = std::move(completion), found = std::move(found),
                                   error = std::move(error)] { completion(found, error); });
}

}  // namespace orbis::apps

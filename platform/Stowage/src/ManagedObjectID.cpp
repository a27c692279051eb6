/*
 * Turns object IDs into URIs and back, with p marking a saved key and t a temporary one; both
 * directions must agree on this layout.
 */
#include "Stowage/ManagedObjectID.hpp"

#include <charconv>

namespace stowage {

namespace {
constexpr std::string_view kScheme = "x-stowage://";
}

std::string ManagedObjectID::uriRepresentation() const {
    return std::string(kScheme) + store_ + "/" + entity_ + "/" + (temporary_ ? "t" : "p") + std::to_string(key_);
}

std::optional<ManagedObjectID> ManagedObjectID::fromURIRepresentation(std::string_view uri) {
    if (uri.substr(0, kScheme.size()) != kScheme) return std::nullopt;
    uri.remove_prefix(kScheme.size());
    // For S/Note/p12 the slashes are at 1 and 6, giving store S, entity Note and key 12; an empty
    // store or entity name is refused.
    std::size_t first = uri.find('/');
    if (first == std::string_view::npos || first == 0) return std::nullopt;
    std::size_t second = uri.find('/', first + 1);
    if (second == std::string_view::npos || second == first + 1) return std::nullopt;
    std::string_view key = uri.substr(second + 1);
    if (key.size() < 2 || (key[0] != 'p' && key[0] != 't')) return std::nullopt;
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(key.data() + 1, key.data() + key.size(), number);
    // The number must fill the rest of the text, so p12x, a further slash or a value beyond 64
    // bits yields nothing.
    if (error != std::errc() || end != key.data() + key.size()) return std::nullopt;
    return ManagedObjectID(std::string(uri.substr(0, first)), std::string(uri.substr(first + 1, second - first - 1)),
                           number, key[0] == 't');
}

}  // namespace stowage

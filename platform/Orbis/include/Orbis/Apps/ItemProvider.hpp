#pragma once
// Items handed between an application and an app extension. An item provider
// holds one or more representations of an item, each under a type
// identifier, and hands a representation over on request, asynchronously.
//
// Providers are immutable once made and safe to share between threads.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "BedrockValue/Value.hpp"
#include "Orbis/Error.hpp"

namespace orbis::apps {

namespace typeIdentifier {
inline constexpr std::string_view data = "public.data";             // any bytes
inline constexpr std::string_view plainText = "public.plain-text";  // text
}  // namespace typeIdentifier

// A representation: a text or bytes.
using ProvidedItem = std::variant<std::string, bedrock::Data>;

class ItemProvider {
public:
    using LoadCompletion = std::function<void(std::optional<ProvidedItem> item, std::optional<Error> error)>;

    // The domain and code of a load for a type that was never registered.
    static constexpr const char* kErrorDomain = "OrbisItemProviderErrorDomain";
    static constexpr long kUnavailableCoercionError = -1000;

    ItemProvider() = default;
    ItemProvider(ProvidedItem item, std::string_view typeIdentifier);
    virtual ~ItemProvider() = default;

    std::vector<std::string> registeredTypeIdentifiers() const;
    bool hasItemConformingTo(std::string_view typeIdentifier) const;

    // The representation registered under exactly `typeIdentifier`, else an
    // error (kUnavailableCoercionError). The completion runs on the global
    // queue, never inline.
    virtual void loadItem(std::string_view typeIdentifier, LoadCompletion completion) const;

private:
    std::vector<std::pair<std::string, ProvidedItem>> items_;
};

}  // namespace orbis::apps

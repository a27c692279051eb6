/*
 * Supplies the URLs of the two app schemes, adds a token to them as a query item and reads such a
 * token back.
 */
#include "FolianKit/FolianURL.hpp"

#include "Orbis/URLComponents.hpp"

namespace foliankit {
namespace {

orbis::URL schemeURL(std::string_view text) {
    std::optional<orbis::URL> url = orbis::URL::parse(text);
    return *url;  // fixed texts that always parse
}

orbis::URL withToken(const orbis::URL& base, std::string_view token) {
    orbis::URLComponents components(base, true);
    components.setQueryItems(std::vector<orbis::URLQueryItem>{{"jwt", std::string(token)}});
    return components.url().value_or(base);
}

}  // namespace

const orbis::URL& folianURL() {
    // Built on first use and never destroyed, so the returned reference stays valid until the
    // process ends.
    static const auto* url = new orbis::URL(schemeURL("folian://"));
    return *url;
}

const orbis::URL& vitrineURL() {
    static const auto* url = new orbis::URL(schemeURL("vitrine://"));
    return *url;
}

orbis::URL folianURL(std::string_view jwt) {
    return withToken(folianURL(), jwt);
}

orbis::URL vitrineURL(std::string_view jwt) {
    return withToken(vitrineURL(), jwt);
}

std::optional<std::string> jwt(const orbis::URL& url) {
    std::optional<std::vector<orbis::URLQueryItem>> items = orbis::URLComponents(url, true).queryItems();
    // Only the first item counts: ?jwt=abc gives abc, while ?x=1&jwt=abc gives nullopt.
    if (!items || items->empty() || items->front().name != "jwt") return std::nullopt;
    return items->front().value;
}

bool isFolianScheme(const orbis::URL& url) {
    return url.scheme() == "folian";
}

bool isVitrineScheme(const orbis::URL& url) {
    return url.scheme() == "vitrine";
}

}  // namespace foliankit

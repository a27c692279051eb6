/*
 * Edits a request's header fields, replacing the whole set or changing a single one through
 * `headers_`.
 */
#include "Orbis/URLRequest.hpp"

namespace orbis {

void URLRequest::setAllHTTPHeaderFields(const HTTPHeaderFields& fields) {
    headers_ = HTTPHeaderFields();
    for (const auto& [name, value] : fields) headers_.set(name, value);
}

void URLRequest::setValue(std::optional<std::string_view> value, std::string_view forHTTPHeaderField) {
    // An empty value is still set; only an absent one removes the field.
    if (value)
        headers_.set(forHTTPHeaderField, *value);
    else
        headers_.remove(forHTTPHeaderField);
}

}  // namespace orbis

#include "Fetchwell/HTTPMockable.hpp"

namespace fetchwell::detail {

orbis::URL mockPlaceholderURL() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const orbis::URL& url = *new orbis::URL(*orbis::URL::parse("mock.fetchwell.invalid"));
    return url;
}

orbis::URL testPlaceholderURL() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const orbis::URL& url = *new orbis::URL(*orbis::URL::parse("test.fetchwell.invalid"));
    return url;
}

std::shared_ptr<const orbis::HTTPURLResponse> cannedURLResponse(const CannedValues& values,
                                                                const orbis::URL& placeholder) {
    orbis::HTTPHeaderFields fields;
    if (values.headers)
        for (const auto& [name, value] : values.headers->items) fields.set(name, value);
    return orbis::HTTPURLResponse::make(values.url.value_or(placeholder), static_cast<int>(values.status), "1.1",
                                        std::move(fields));
}

}  // namespace fetchwell::detail

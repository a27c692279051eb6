/*
 * Collects the facts of a download; when there is a response, an unknown expected length becomes
 * -1 and not none.
 */
#include "Fetchwell/DownloadResponse.hpp"

namespace fetchwell {

namespace detail {

ResponseFacts downloadFacts(const orbis::URLResponsePtr& response, std::optional<bedrock::Data> data) {
    ResponseFacts facts = ResponseFacts::from(response, std::move(data));
    if (response && !facts.expectedContentLength) facts.expectedContentLength = -1;
    return facts;
}

}  // namespace detail

}  // namespace fetchwell

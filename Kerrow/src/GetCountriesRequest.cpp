/*
 * Builds the country list request and codes its response, a list under "content".
 */
#include "Kerrow/GetCountriesRequest.hpp"

#include <algorithm>
#include <cctype>

#include "Orbis/Locale.hpp"

namespace kerrow {

GetCountriesResponse GetCountriesResponse::decode(bedrock::Decoder& decoder) {
    GetCountriesResponse response;
    response.content = decoder.container().decode<std::vector<Country>>("content");
    return response;
}

void GetCountriesResponse::encode(bedrock::Encoder& encoder) const {
    encoder.container().encode("content", content);
}

GetCountriesRequest::GetCountriesRequest() {
    auto language = orbis::Locale::current().languageCode();
    // The language code is used alone, without a region: "EN" ends up as "en". The fallback
    // "en_gb" applies when the locale reports no language.
    localeCode_ = language.value_or("en_gb");
    std::transform(localeCode_.begin(), localeCode_.end(), localeCode_.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
}

}  // namespace kerrow

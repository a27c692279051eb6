#pragma once
// The country list of the store directory: a signed JSON GET of
// "/api/feed/stores/1/country/search/" with the one query item
// q = "localecode:en_gb".

#include <string>
#include <vector>

#include "BedrockValue/Coding.hpp"
#include "Fetchwell/HTTPRequestable.hpp"
#include "Kerrow/Country.hpp"
#include "Kerrow/DemoRequestable.hpp"
#include "Kerrow/HalberdAuthenticatable.hpp"
#include "Kerrow/JSONCoding.hpp"

namespace kerrow {

// {"content": [country, ...]}
struct GetCountriesResponse : JSONCodable<GetCountriesResponse> {
    static constexpr std::string_view typeName = "GetCountriesResponse";
    std::vector<Country> content;

    static GetCountriesResponse decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;
};

class GetCountriesRequest : public fetchwell::JSONGetRequestable<GetCountriesResponse>,
                            public DemoRequestable<GetCountriesRequest>,
                            public HalberdAuthenticatable {
public:
    GetCountriesRequest();

    static constexpr const char* path = "/api/feed/stores/1/country/search/";
    static fetchwell::QueryItems queryItems() { return {{"q", "localecode:en_gb"}}; }

    fetchwell::Headers sharedHeaders;

    // The current locale's language code in lower case when made ("en_gb"
    // without one); not sent.
    const std::string& localeCode() const { return localeCode_; }

private:
    std::string localeCode_;
};

}  // namespace kerrow

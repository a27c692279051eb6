#pragma once
// The store directory search of the device-management service: a signed
// JSON GET of "/views/linkprobe/api/store/channel/v1" with the query items
// "q" (the search text), "size" and "page" (always 0).
//
//   kerrow::GetStoresRequest request("en_gb", {.size = 3, .latitude = 51.5, .longitude = -0.12,
//                                              .mileRange = 31, .countryCode = "GB"});
//
// "q" is "localecode:<localeCode>", then in this fixed order, each only when
// given: ";text:", ";countrycode:", ";hq:true", the four location parts
// ";latitude:", ";longitude:", ";latitudedelta:", ";longitudedelta:", and
// ";hqKeldaId:". Values go in unchanged (no escaping of ";" or ":"); reals in
// their shortest form that reads back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BedrockValue/Coding.hpp"
#include "Fetchwell/HTTPRequestCancelable.hpp"
#include "Fetchwell/HTTPRequestable.hpp"
#include "Kerrow/DemoRequestable.hpp"
#include "Kerrow/HalberdAuthenticatable.hpp"
#include "Kerrow/JSONCoding.hpp"
#include "Kerrow/Store.hpp"

namespace kerrow {

// {"content": [store, ...]}
struct GetStoresResponse : JSONCodable<GetStoresResponse> {
    static constexpr std::string_view typeName = "GetStoresResponse";
    std::vector<Store> content;

    static GetStoresResponse decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;
};

class GetStoresRequest : public fetchwell::JSONGetRequestable<GetStoresResponse>,
                         public fetchwell::HTTPRequestCancelable,
                         public DemoRequestable<GetStoresRequest>,
                         public HalberdAuthenticatable {
public:
    struct Search {
        std::optional<std::int64_t> size;  // 1000000 when absent
        std::optional<double> latitude;
        std::optional<double> longitude;
        std::optional<double> mileRange;  // the box is searched only with all three
        std::optional<std::string> text;
        std::optional<bool> getHeadquarters;
        std::optional<std::string> countryCode;
        std::optional<std::int64_t> hqId;
    };

    explicit GetStoresRequest(std::string localeCode, const Search& search = {});

    static constexpr const char* path = "/views/linkprobe/api/store/channel/v1";
    fetchwell::QueryItems queryItems() const;

    // The key of its running task: fetchwell::cancel(request) cancels it.
    std::string requestUUID;
    fetchwell::Headers sharedHeaders;

    const std::optional<double>& latitude() const { return latitude_; }
    const std::optional<double>& longitude() const { return longitude_; }
    // Degrees the mile range spans north-south, and east-west at the latitude.
    const std::optional<double>& latitudeDelta() const { return latitudeDelta_; }
    const std::optional<double>& longitudeDelta() const { return longitudeDelta_; }
    const std::optional<std::string>& text() const { return text_; }
    const std::string& localeCode() const { return localeCode_; }
    const std::optional<std::string>& countryCode() const { return countryCode_; }
    std::int64_t size() const { return size_; }
    const std::optional<bool>& getHeadquarters() const { return getHeadquarters_; }
    const std::optional<std::int64_t>& hqId() const { return hqId_; }

private:
    std::optional<double> latitude_;
    std::optional<double> longitude_;
    std::optional<double> latitudeDelta_;
    std::optional<double> longitudeDelta_;
    std::optional<std::string> text_;
    std::string localeCode_;
    std::optional<std::string> countryCode_;
    std::int64_t size_ = 1000000;
    std::optional<bool> getHeadquarters_;
    std::optional<std::int64_t> hqId_;
};

}  // namespace kerrow

/*
 * Builds the query of a store search and codes its response. The constructor turns a centre and a
 * range in miles into spans in degrees; queryItems then joins the criteria that are set into one
 * "q" text of "name:value" parts separated by semicolons.
 */
#include "Kerrow/GetStoresRequest.hpp"

#include <cmath>

#include "Fetchwell/PrintableValue.hpp"

namespace kerrow {
namespace {

constexpr double earthRadiusInMiles = 3960.0;
constexpr double degreesPerRadian = 57.29577951308232;
constexpr double radiansPerDegree = 0.017453292519943295;

}  // namespace

GetStoresResponse GetStoresResponse::decode(bedrock::Decoder& decoder) {
    GetStoresResponse response;
    response.content = decoder.container().decode<std::vector<Store>>("content");
    return response;
}

void GetStoresResponse::encode(bedrock::Encoder& encoder) const {
    encoder.container().encode("content", content);
}

GetStoresRequest::GetStoresRequest(std::string localeCode, const Search& search)
    : requestUUID(fetchwell::makeRequestUUID()),
      text_(search.text),
      localeCode_(std::move(localeCode)),
      countryCode_(search.countryCode),
      size_(search.size.value_or(1000000)),
      getHeadquarters_(search.getHeadquarters),
      hqId_(search.hqId) {
    // The area needs latitude, longitude and range together; if one is missing, the query carries
    // no area part at all.
    if (search.latitude && search.longitude && search.mileRange) {
        const double latitude = *search.latitude, mileRange = *search.mileRange;
        latitude_ = latitude;
        longitude_ = search.longitude;
        latitudeDelta_ = (mileRange / earthRadiusInMiles) * degreesPerRadian;
        // Degrees of longitude shrink with the cosine of the latitude. Ten miles at latitude 60
        // come to about 0.145 degrees of latitude but 0.289 of longitude.
        longitudeDelta_ = (mileRange / (std::cos(latitude * radiansPerDegree) * earthRadiusInMiles)) * degreesPerRadian;
    }
}

fetchwell::QueryItems GetStoresRequest::queryItems() const {
    std::string q = "localecode:" + localeCode_;
    if (text_) q += ";text:" + *text_;
    if (countryCode_) q += ";countrycode:" + *countryCode_;
    // False and unset are alike: neither adds a part.
    if (getHeadquarters_.value_or(false)) q += ";hq:true";
    if (latitude_ && longitude_ && latitudeDelta_ && longitudeDelta_) {
        q += ";latitude:" + fetchwell::printedForm(*latitude_);
        q += ";longitude:" + fetchwell::printedForm(*longitude_);
        q += ";latitudedelta:" + fetchwell::printedForm(*latitudeDelta_);
        q += ";longitudedelta:" + fetchwell::printedForm(*longitudeDelta_);
    }
    if (hqId_) q += ";hqKeldaId:" + std::to_string(*hqId_);
    return {{"q", q}, {"size", size_}, {"page", 0}};
}

}  // namespace kerrow

#pragma once
// Requests of the device-management service. A service request derives from
// a Fetchwell family base and from kerrow::DemoRequestable<Self> (CRTP), and
// from kerrow::HalberdAuthenticatable when it is signed, which every service
// request is:
//
//   struct GetVersionRequest : fetchwell::JSONGetRequestable<VersionInfo>,
//                              kerrow::DemoRequestable<GetVersionRequest>,
//                              kerrow::HalberdAuthenticatable {
//       static constexpr const char* path = "/api/version";
//   };
//
// Defaults it then takes (a member the request declares itself wins):
//   baseURL            the current environment's, else Environment::defaultBaseURL()
//   timeoutInterval    60 seconds
//   sharedHeaders      none
//   headers            baseHeaders(); for a signed request signedHeaders(),
//                      which throws when it cannot sign, so the send fails
//                      with that error instead of going out unsigned.
// Everything else comes from Fetchwell's defaults.

#include "Fetchwell/HTTPRequestable.hpp"
#include "Kerrow/Environment.hpp"
#include "Kerrow/HalberdAuthenticatable.hpp"

namespace kerrow {

template <class Self>
struct DemoRequestable {
    static constexpr double timeoutInterval = 60.0;

    static orbis::URL baseURL() {
        auto environment = Environment::current();
        return environment ? environment->baseURL() : Environment::defaultBaseURL();
    }

    static fetchwell::Headers sharedHeaders() { return {}; }

    fetchwell::Headers headers() const {
        const Self& request = static_cast<const Self&>(*this);
        if constexpr (HalberdAuthenticatableType<Self>)
            return signedHeaders(request);
        else
            return detail::baseHeaders(fetchwell::url(request));
    }
};

template <class R>
concept DemoRequestableType = fetchwell::HTTPRequestableType<R> && std::is_base_of_v<DemoRequestable<R>, R>;

// "Content-Type" and "Accept" "application/json", and "Host": the host of the
// request's url without a port ("" when it has none).
template <DemoRequestableType R>
fetchwell::Headers baseHeaders(const R& request) {
    return detail::baseHeaders(fetchwell::url(request));
}

}  // namespace kerrow

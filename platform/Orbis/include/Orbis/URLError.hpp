#pragma once
// Errors of URL loading (domain URLError::kDomain) and the domain of the
// lower network-services layer (name resolution, proxies, streams), whose
// codes the HTTP library turns into readable texts.

#include <optional>
#include <string>

#include "Orbis/Error.hpp"
#include "Orbis/URL.hpp"

namespace orbis {

// Errors that the network-services layer reports carry this domain.
inline constexpr const char* kNetworkServicesErrorDomain = "OrbisNetErrorDomain";

class URLError : public Error {
public:
    static constexpr const char* kDomain = "OrbisURLErrorDomain";

    enum Code : long {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        dnsLookupFailed = -1006,
        httpTooManyRedirects = -1007,
        resourceUnavailable = -1008,
        notConnectedToInternet = -1009,
        badServerResponse = -1011,
        userAuthenticationRequired = -1013,
        zeroByteResource = -1014,
        cannotDecodeContentData = -1016,
        cannotParseResponse = -1017,
        bodyTooLarge = -1103,
        secureConnectionFailed = -1200,
        serverCertificateHasBadDate = -1201,
        serverCertificateUntrusted = -1202,
        serverCertificateHasUnknownRoot = -1203,
        serverCertificateNotYetValid = -1204,
        clientCertificateRejected = -1205,
        clientCertificateRequired = -1206,
        cannotCreateFile = -3000,
        cannotOpenFile = -3001,
        cannotWriteToFile = -3003,
        cannotMoveFile = -3005,
    };

    // The description defaults to a short text for the code.
    explicit URLError(Code code, std::optional<URL> failingURL = std::nullopt,
                      std::optional<std::string> description = std::nullopt);

    Code code() const { return static_cast<Code>(Error::code()); }
    const std::optional<URL>& failingURL() const { return failingURL_; }

    static std::string defaultDescription(Code code);

private:
    std::optional<URL> failingURL_;
};

}  // namespace orbis

#include "Orbis/URLError.hpp"

namespace orbis {

std::string URLError::defaultDescription(Code code) {
    switch (code) {
        case cancelled: return "cancelled";
        case badURL: return "unsupported URL";
        case timedOut: return "The request timed out.";
        case unsupportedURL: return "unsupported URL";
        case cannotFindHost: return "A server with the specified hostname could not be found.";
        case cannotConnectToHost: return "Could not connect to the server.";
        case networkConnectionLost: return "The network connection was lost.";
        case dnsLookupFailed: return "The host name could not be resolved.";
        case httpTooManyRedirects: return "Too many HTTP redirects.";
        case resourceUnavailable: return "The requested resource is unavailable.";
        case notConnectedToInternet: return "The Internet connection appears to be offline.";
        case badServerResponse: return "The server's response was not valid.";
        case userAuthenticationRequired: return "Authentication is required.";
        case zeroByteResource: return "The resource is empty.";
        case cannotDecodeContentData: return "The content could not be decoded.";
        case cannotParseResponse: return "The server's response could not be parsed.";
        case secureConnectionFailed: return "A secure connection to the server could not be made.";
        case serverCertificateHasBadDate: return "The server's certificate has expired.";
        case serverCertificateUntrusted: return "The server's certificate is not trusted.";
        case serverCertificateHasUnknownRoot: return "The server's certificate has an unknown root.";
        case serverCertificateNotYetValid: return "The server's certificate is not yet valid.";
        case clientCertificateRejected: return "The client certificate was rejected.";
        case clientCertificateRequired: return "The server requires a client certificate.";
        case cannotCreateFile: return "The file could not be created.";
        case cannotOpenFile: return "The file could not be opened.";
        case cannotWriteToFile: return "The file could not be written.";
        case cannotMoveFile: return "The file could not be moved.";
        case unknown: break;
    }
    return "An unknown error occurred.";
}

URLError::URLError(Code code, std::optional<URL> failingURL, std::optional<std::string> description)
    : Error(kDomain, code, description ? std::move(*description) : defaultDescription(code)),
      failingURL_(std::move(failingURL)) {}

}  // namespace orbis

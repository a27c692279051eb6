/*
 * Gives a load failure its text and ties it to the URL that failed. The constructor hands domain,
 * code and description to the `Error` base and keeps only the URL itself. A caller's description
 * wins, and `defaultDescription` fills in when there is none, so an error is never built without a
 * text source.
 */
#include "Orbis/URLError.hpp"

namespace orbis {

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a new code without a text. A value that matches no case still gets the general sentence at
// the end.
std::string URLError::defaultDescription(Code code) {
    switch (code) {
        case cancelled:
            return "The load was cancelled.";
        case badURL:
            return "The URL is not valid.";
        case timedOut:
            return "No answer came in time.";
        case unsupportedURL:
            return "The URL scheme is not supported.";
        case cannotFindHost:
            return "The host name is unknown.";
        case cannotConnectToHost:
            return "No connection to the host could be made.";
        case networkConnectionLost:
            return "The connection broke off.";
        case dnsLookupFailed:
            return "The host name lookup failed.";
        case httpTooManyRedirects:
            return "The server redirected too often.";
        case resourceUnavailable:
            return "The resource cannot be had.";
        case notConnectedToInternet:
            return "There is no network connection.";
        case badServerResponse:
            return "The server answered with something that is not HTTP.";
        case userAuthenticationRequired:
            return "The server wants credentials.";
        case zeroByteResource:
            return "The answer had no content.";
        case cannotDecodeContentData:
            return "The content encoding could not be undone.";
        case cannotParseResponse:
            return "The answer could not be read.";
        case bodyTooLarge:
            return "The answer is larger than allowed.";
        case secureConnectionFailed:
            return "The TLS handshake failed.";
        case serverCertificateHasBadDate:
            return "The server certificate is out of date.";
        case serverCertificateUntrusted:
            return "The server certificate is not trusted.";
        case serverCertificateHasUnknownRoot:
            return "The server certificate chains to an unknown root.";
        case serverCertificateNotYetValid:
            return "The server certificate is not valid yet.";
        case clientCertificateRejected:
            return "The server refused the client certificate.";
        case clientCertificateRequired:
            return "The server asks for a client certificate.";
        case cannotCreateFile:
            return "The file cannot be created.";
        case cannotOpenFile:
            return "The file cannot be opened.";
        // `URLSession::Engine::finish` cuts the last character off this text and appends ": ", the
        // system's reason and a full stop, so the sentence has to end in exactly one punctuation
        // mark.
        case cannotWriteToFile:
            return "The file cannot be written.";
        case cannotMoveFile:
            return "The file cannot be moved.";
        case unknown:
            break;
    }
    return "The load failed.";
}

// Only an absent description brings in the default: an empty string counts as given and is kept.
URLError::URLError(Code code, std::optional<URL> failingURL, std::optional<std::string> description)
    : Error(kDomain, code, description ? std::move(*description) : defaultDescription(code)),
      failingURL_(std::move(failingURL)) {}

}  // namespace orbis

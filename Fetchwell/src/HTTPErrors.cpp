/*
 * Words the library's errors for readers and for the log. message() chooses a text by errorCase()
 * and fills in the details that case carries, while additionalLogInfo() gives such details under
 * separate keys. Network codes are looked up in a table instead, with a general text for a code
 * that is not listed. These methods change nothing in the error, so they can be called in any
 * order and repeatedly.
 */
#include "Fetchwell/HTTPErrors.hpp"

#include <array>
#include <utility>

#include "Chronicle/ErrorLoggable.hpp"

namespace fetchwell {
namespace {

std::string positionText(const SourcePosition& at) {
    return at.file + "\nFunction:" + at.function + "\nLine:" + std::to_string(at.line);
}

// Texts of the network-services codes, each opened by the name of its family.
constexpr std::array<std::pair<std::int32_t, const char*>, 84> kNetworkMessages{{
    {-72000, "OrbisNet error: An unknown error occurred."},
    {-72001, "OrbisNet error: An attempt was made to use a name that is already in use."},
    {-72002, "OrbisNet error: Not used."},
    {-72003, "OrbisNet error: A new search could not be started because a search is already in progress."},
    {-72004, "OrbisNet error: A required argument was not provided or was not valid."},
    {-72005, "OrbisNet error: The search or service was cancelled."},
    {-72006, "OrbisNet error: Invalid data was passed to a OrbisNetServices function."},
    {-72007, "OrbisNet error: A search failed because it timed out."},
    {-73000,
     "OrbisNet error: An error from DNS discovery; look at kOrbisDNSServiceFailureKey to get the error number and "
     "interpret using dnssd.h"},
    {-4000, "Cookie error: The cookie file cannot be parsed."},
    {-3000, "Download/File I/O error: The file cannot be created."},
    {-3001, "Download/File I/O error: The file cannot be opened."},
    {-3002, "Download/File I/O error: The file cannot be closed."},
    {-3003, "Download/File I/O error: The file cannot be written."},
    {-3004, "Download/File I/O error: The file cannot be removed."},
    {-3005, "Download/File I/O error: The file cannot be moved."},
    {-3006, "Download/File I/O error: The download failed because decoding of the downloaded data failed mid-stream."},
    {-3007, "Download/File I/O error: The download failed because decoding of the downloaded data failed to complete."},
    {-2000,
     "Download/File I/O error: The connection failed because it is being required to return a cached resource, but one "
     "is not available."},
    {-1200, "SSL error: The secure connection failed for an unknown reason."},
    {-1201, "SSL error: The secure connection failed because the server’s certificate has an invalid date."},
    {-1202, "SSL error: The secure connection failed because the server’s certificate is not trusted."},
    {-1203, "SSL error: The secure connection failed because the server’s certificate has an unknown root."},
    {-1204, "SSL error: The secure connection failed because the server’s certificate is not yet valid."},
    {-1205, "SSL error: The secure connection failed because the client’s certificate was rejected."},
    {-1206, "SSL error: The secure connection failed because the server requires a client certificate."},
    {-1100, "File error: The file operation failed because the file does not exist."},
    {-1101, "File error: The file operation failed because the file is a directory."},
    {-1102, "File error: The file operation failed because it does not have permission to read the file."},
    {-1103, "File error: The file operation failed because the file is too large."},
    {-1104, "File error: The file operation failed because the file is outside of the safe area"},
    {-996, "OrbisURL error: Background session is in use by another process."},
    {-997, "OrbisURL error: Background session was disconnected."},
    {-998, "OrbisURL error: An unknown error occurred."},
    {-999, "OrbisURL error: The connection was cancelled."},
    {-1000, "OrbisURL error: The connection failed due to a malformed URL."},
    {-1001, "OrbisURL error: The connection timed out."},
    {-1002, "OrbisURL error: The connection failed due to an unsupported URL scheme."},
    {-1003, "OrbisURL error: The connection failed because the host could not be found."},
    {-1004, "OrbisURL error: The connection failed because a connection cannot be made to the host."},
    {-1005, "OrbisURL error: The connection failed because the network connection was lost."},
    {-1006, "OrbisURL error: The connection failed because the DNS lookup failed."},
    {-1007, "OrbisURL error: The HTTP connection failed due to too many redirects."},
    {-1008, "OrbisURL error: The connection’s resource is unavailable."},
    {-1009, "OrbisURL error: The connection failed because the device is not connected to the internet."},
    {-1010, "OrbisURL error: The connection was redirected to a nonexistent location."},
    {-1011, "OrbisURL error: The connection received an invalid server response."},
    {-1012, "OrbisURL error: The connection failed because the user cancelled required authentication."},
    {-1013, "OrbisURL error: The connection failed because authentication is required."},
    {-1014, "OrbisURL error: The resource retrieved by the connection is zero bytes."},
    {-1015, "OrbisURL error: The connection cannot decode data encoded with a known content encoding."},
    {-1016, "OrbisURL error: The connection cannot decode data encoded with an unknown content encoding."},
    {-1017, "OrbisURL error: The connection cannot parse the server’s response."},
    {-1018, "OrbisURL error: The connection failed because international roaming is disabled on the device."},
    {-1019, "OrbisURL error: The connection failed because a call is active."},
    {-1020, "OrbisURL error: The connection failed because data use is currently not allowed on the device."},
    {-1021, "OrbisURL error: The connection failed because its request’s body stream was exhausted."},
    {-1022,
     "OrbisURL error: The resource could not be loaded because the Wirewarden policy requires the use of a secure "
     "connection."},
    {1, "Host error: Indicates that the DNS lookup failed."},
    {2,
     "Host error: Unknown error. Query the kOrbisGetAddrInfoFailureKey to get the value returned from getaddrinfo; "
     "lookup in netdb.h"},
    {100,
     "SOCKS error: The SOCKS server rejected access because it does not support connections with the requested SOCKS "
     "version.Query kOrbisSOCKSStatusCodeKey to recover the status code returned by the server"},
    {101,
     "SOCKS error: The version of SOCKS requested by the server is not supported. Query kOrbisSOCKSStatusCodeKey to "
     "recover the status code returned by the server. Query the kOrbisSOCKSVersionKey to find the version requested by "
     "the server."},
    {110, "SOCKSS4 error: Request rejected or failed by the server."},
    {111, "SOCKSS4 error: Request rejected because SOCKS server cannot connect to identd on the client."},
    {112, "SOCKSS4 error: Request rejected because the client program and identd report different user-ids."},
    {113, "SOCKSS4 error: The status code returned by the server is unknown."},
    {120, "SOCKSS5 error: The stream is not in a state that allows the requested operation."},
    {121, "SOCKSS5 error: The address type returned is not supported."},
    {122, "SOCKSS5 error: The SOCKS server refused the client connection because of bad login credentials."},
    {123,
     "SOCKSS5 error: The requested method is not supported. Query kOrbisSOCKSNegotiationMethodKey to find the method "
     "requested."},
    {124, "SOCKSS5 error: The client and server could not find a mutually agreeable authentication method."},
    {200,
     "FTP error: The server returned an unexpected status code. Query the kOrbisFTPStatusCodeKey to get the status "
     "code returned by the server"},
    {300, "HTTP error: The client and server could not agree on a supported authentication type."},
    {301, "HTTP error: The credentials provided for an authenticated connection were rejected by the server."},
    {302, "HTTP error: The connection to the server was dropped. This usually indicates a highly overloaded server."},
    {303, "HTTP error: The HTTP server response could not be parsed."},
    {304,
     "HTTP error: Too many HTTP redirects occurred before reaching a page that did not redirect the client to another "
     "page. This usually indicates a redirect loop."},
    {305, "HTTP error: The requested URL could not be retrieved."},
    {306, "HTTP error: A connection could not be established to the HTTP proxy."},
    {307, "HTTP error: The authentication credentials provided for logging into the proxy were rejected."},
    {308, "HTTP error: An error occurred with the proxy autoconfiguration file."},
    {309, "HTTP error: The authentication credentials provided by the proxy autoconfiguration file were rejected."},
    {310, "HTTP error: A connection could not be established to the HTTPS proxy."},
    {311, "HTTP error: The HTTPS proxy returned an unexpected status code, such as a 3xx redirect."},
}};

}  // namespace

std::string HTTPUnknownError::message() const {
    const SourcePosition& at = position();
    switch (errorCase()) {
        // Both cases share one text, so a reader of the message cannot tell them apart except by
        // the position.
        case Case::completionWithoutResponseFromPolling:
        case Case::unknownFutureState:
            return "Completion without response from polling.\nFile:" + positionText(at);
        case Case::futureFailedToMapBody:
            return "Future failed to map body \nFile:" + positionText(at);
        case Case::downloadResponseFailedToConstruct:
            return "Download response failed to construct.\nFile:" + positionText(at);
        case Case::jsonResponseFailedToConstruct:
            // The JSON goes last and in full, so a long body does not push the position out of
            // sight.
            return "json response failed to construct.\nFile:" + positionText(at) + "\njson:" + json();
        case Case::dataResponseFailedToConstruct:
            return "Data response failed to construct.\nFile:" + positionText(at);
        case Case::unableToParseJSON:
            return "Unable to parse json: " + json() + "\nFile:" + positionText(at);
    }
    // Reached only if errorCase() holds a value not listed above; the message is then empty. A new
    // case needs its own text in the switch.
    return {};
}

std::optional<bedrock::Dictionary> HTTPUnknownError::additionalLogInfo() const {
    const SourcePosition& at = position();
    // The position is logged for every case, so this dictionary is never none, although the return
    // type allows it. The line is stored as its own value and is not joined to the file name as in
    // the message.
    bedrock::Dictionary info{{"file", at.file}, {"function", at.function}, {"line", at.line}};
    // Just the two JSON cases add a "json" entry; for the others the key is left out and not set
    // to an empty text.
    if (errorCase() == Case::jsonResponseFailedToConstruct) {
        info.set("json", json());
    } else if (errorCase() == Case::unableToParseJSON) {
        info.set("json", json());
        // The error that stopped the parser is optional. When present it is nested as a dictionary
        // of its own, which keeps its details apart from this error's; when absent the key is
        // missing.
        if (underlyingError()) info.set("originalError", chronicle::createLogInfoDictionary(*underlyingError()));
    }
    return info;
}

std::string HTTPResponseError::message() const {
    switch (errorCase()) {
        case Case::unacceptableStatus:
            // Shows both the name and the number of the status: one named notFound with number 404
            // reads "HTTPStatus: notFound:404 is unacceptable".
            return "HTTPStatus: " + std::string(caseName(status())) + ":" + std::to_string(rawValue(status())) +
                   " is unacceptable";
        case Case::malformedData:
            return "Data was malformed for type: " + typeName();
        case Case::jsonDecoding:
            // The whole JSON text is included, so this message can be as long as the body that
            // failed to decode. The reason for the failure is not part of it; that is found in
            // additionalLogInfo().
            return "JSON decoding failure for type: " + typeName() + " with json:\n" + json();
        case Case::taskCancelled:
            return "Task has been cancelled";
        case Case::noContent:
            return "noContent";
    }
    return {};
}

// Answers a dictionary for the cases that carry details and none for the rest, so a caller must
// check before reading it.
std::optional<bedrock::Dictionary> HTTPResponseError::additionalLogInfo() const {
    switch (errorCase()) {
        case Case::unacceptableStatus:
            // The number alone is logged; the name of the status appears in message().
            return bedrock::Dictionary{{"HTTPStatusCode", rawValue(status())}};
        case Case::malformedData:
            return bedrock::Dictionary{{"Type", typeName()}};
        // The braces are required: without them the later case labels would jump past the
        // initialization of info, which does not compile.
        case Case::jsonDecoding: {
            bedrock::Dictionary info{{"Type", typeName()}};
            // A missing decoding error leaves its key out, while the type and the JSON are logged
            // in either case.
            if (decodingError()) info.set("DecodingError", chronicle::createLogInfoDictionary(*decodingError()));
            info.set("json", json());
            return info;
        }
        // These cases carry nothing beyond their message. Naming them, and not using a default,
        // lets the compiler warn when a new case is added and not handled here.
        case Case::taskCancelled:
        case Case::noContent:
            break;
    }
    return std::nullopt;
}

std::string HTTPRequestError::message() const {
    // There is one kind of request error, so no case is chosen; the text that could not be made
    // into a URL is shown as it was given.
    return "Malformed URL: " + urlText();
}

std::optional<bedrock::Dictionary> HTTPRequestError::additionalLogInfo() const {
    // Holds the same text as the message, but under a key and without the words around it.
    return bedrock::Dictionary{{"malformedURL", urlText()}};
}

// Looks the code up by its number: -1001 gives "OrbisURL error: The connection timed out.", while
// 5 is not listed and gives "OrbisNet unknown error: 5".
std::string NetworkErrorCode::message() const {
    // The rows are grouped by family and not sorted by code, so a plain scan is needed and a
    // binary search would miss entries. The array's size must match its rows: a spare element
    // would hold code 0 with a null text, and making a string from that is undefined.
    for (const auto& [code, text] : kNetworkMessages)
        if (code == code_) return text;
    return "OrbisNet unknown error: " + std::to_string(code_);
}

namespace {

// Writes carriage return, line feed and NUL as a backslash and a letter or digit, so the refused
// text stays on one line and is not cut short where it is read as a C string. A letter a, a line
// feed and a letter b, three characters, become four. Other characters pass unchanged, tabs and
// backslashes included, so the result cannot always be turned back into the original.
std::string shownControlCharacters(const std::string& text) {
    std::string shown;
    // The loop runs over the string's full length, so characters after a NUL are shown too.
    for (char c : text) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else if (c == '\0')
            shown += "\\0";
        else
            shown += c;
    }
    return shown;
}

}  // namespace

std::string MultipartFormError::message() const {
    // Each case other than invalidName is worded as a file name, here and in additionalLogInfo(),
    // so a new case needs changes in both.
    const char* what = errorCase() == Case::invalidName ? "name" : "file name";
    // The first piece must be a std::string, because two C string pointers cannot be added.
    return std::string("Multipart form ") + what +
           " contains a line break or NUL character: " + shownControlCharacters(text());
}

std::optional<bedrock::Dictionary> MultipartFormError::additionalLogInfo() const {
    // The key tells which part was refused, so the log needs no separate entry for the case.
    const char* key = errorCase() == Case::invalidName ? "invalidName" : "invalidFileName";
    // The text is made visible here as well, so that a line break in a name cannot split a log
    // entry.
    return bedrock::Dictionary{{key, shownControlCharacters(text())}};
}

}  // namespace fetchwell

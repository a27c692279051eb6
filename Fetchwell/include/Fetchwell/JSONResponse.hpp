#pragma once
// The response of a JSON request: the platform response's facts and a
// two-case result holding the body decoded into T with T's decoder
// (T::decoder(), else the shared JSON decoder). Built through
// JSONResponse(data, url, response, error), which decides by itself:
//   an error given             -> failure with that error
//   HTTP status outside 200-206 -> failure unacceptableStatus (data kept)
//   no body, empty body, 204   -> success without a value (data kept)
//   body decodes               -> success with the value (data dropped)
//   body does not decode       -> failure jsonDecoding / unableToParseJSON,
//                                 logged at debug level (data kept)
//   no HTTP response           -> failure jsonResponseFailedToConstruct

#include <optional>
#include <string>

#include "BedrockValue/Coding.hpp"
#include "BedrockValue/TextFormats.hpp"
#include "Fetchwell/DataResponse.hpp"
#include "Fetchwell/EmptyURL.hpp"
#include "Fetchwell/HTTPErrors.hpp"
#include "Fetchwell/TypeName.hpp"
#include "Fetchwell/UTF8.hpp"

namespace fetchwell {

namespace detail {

// The text a decoded value shows in debug output.
template <class T>
std::string textForm(const T& value) {
    if constexpr (bedrock::JSONEncodableType<T>) {
        return value.jsonString(true);
    } else if constexpr (requires {
                             { value.description() } -> std::convertible_to<std::string>;
                         }) {
        return value.description();
    } else if constexpr (bedrock::Encodable<T>) {
        try {
            bedrock::JSONEncoder encoder;
            encoder.outputFormatting.prettyPrinted = true;
            return encoder.encodeToString(value);
        } catch (...) {
            return typeName<T>();
        }
    } else {
        return typeName<T>();
    }
}

// The body as a JSON dictionary's pretty-printed text, escapes kept, or nothing.
std::optional<std::string> jsonDictionaryText(const bedrock::Data& data);

// Logs "<lead> with json: \n <text>" at debug level (the log redacts the
// values of secret-named keys and cuts a long text); nothing when the log
// drops debug entries.
void logUndecodableJSON(const std::string& lead, const std::string& text, const SourcePosition& here);

template <class T>
T decodeJSON(const bedrock::Data& data) {
    if constexpr (requires {
                      { T::decoder() } -> std::convertible_to<const bedrock::JSONDecoder&>;
                  }) {
        return T::decoder().template decode<T>(data);
    } else {
        static_assert(bedrock::Decodable<T>, "the JSON type of a response must be decodable");
        return bedrock::JSONDecoder::shared().decode<T>(data);
    }
}

}  // namespace detail

namespace detail {
// ".failure"; for a success the value's indented JSON when it is
// JSON-encodable, else the empty text.
struct JSONDescription {
    template <class Result>
    static std::string of(const Result& result) {
        using T = typename Result::Body;
        if (result.error()) return ".failure";
        if constexpr (bedrock::JSONEncodableType<T>) {
            if (const T* value = result.body()) return value->jsonString(true);
        }
        return {};
    }
};
}  // namespace detail

// The result of a JSON request: the decoded value (optional) or an error.
template <class T>
using JSONResult = BodyResult<T, detail::JSONDescription>;

template <class T>
class JSONResponse : public ResponseFacts {
public:
    using Result = JSONResult<T>;
    using Body = T;

    static std::string typeName() { return "JSONResponse<" + fetchwell::typeName<T>() + ">"; }

    JSONResponse(std::optional<bedrock::Data> data, std::optional<orbis::URL> /*url*/, orbis::URLResponsePtr response,
                 bedrock::ErrorRef error)
        : ResponseFacts(ResponseFacts::from(response, data)), result(Result::success(std::nullopt)) {
        const SourcePosition here = SourcePosition::current("init(data:url:response:error:)");
        const orbis::HTTPURLResponse* http = response ? response->asHTTP() : nullptr;
        if (error) {
            *this = fromFailure(response, std::move(data), std::move(error));
        } else if (http && !isSuccessStatus(status)) {
            result = Result::failure(HTTPResponseError::unacceptableStatus(status));
        } else if (http && (!data || data->empty() || status == HTTPStatus::noContent)) {
            result = Result::success(std::nullopt);
        } else if (http) {
            decode(*data, here);
        } else {
            std::string text = data ? utf8Text(*data).value_or(std::string()) : std::string();
            result = Result::failure(HTTPUnknownError::jsonResponseFailedToConstruct(std::move(text), here));
        }
        urlResponse = std::move(response);
    }

    // A failure with `error`; facts from the response if any, the file name
    // only from an HTTP response.
    static JSONResponse fromFailure(orbis::URLResponsePtr response, std::optional<bedrock::Data> data,
                                    bedrock::ErrorRef error) {
        return JSONResponse(Result::failure(std::move(error)), ResponseFacts::from(response, std::move(data), true));
    }
    // The given result, facts from an HTTP response.
    static JSONResponse fromResult(Result result, std::optional<bedrock::Data> data,
                                   std::shared_ptr<const orbis::HTTPURLResponse> response) {
        return JSONResponse(std::move(result), ResponseFacts::from(response, std::move(data)));
    }
    // Every field given; urlResponse is an HTTP response built from them.
    static JSONResponse fromFields(Result result, std::optional<bedrock::Data> data,
                                   std::optional<orbis::HTTPHeaderFields> headers, HTTPStatus status,
                                   std::optional<std::int64_t> expectedContentLength,
                                   std::optional<std::string> suggestedFilename, std::optional<std::string> mimeType,
                                   std::optional<std::string> textEncodingName, std::optional<orbis::URL> url) {
        return JSONResponse(std::move(result), ResponseFacts::fromFields(
                                                   std::move(data), std::move(headers), status, expectedContentLength,
                                                   std::move(suggestedFilename), std::move(mimeType),
                                                   std::move(textEncodingName), std::move(url)));
    }
    // Another JSON response's facts behind a new result; the platform
    // response object is not carried over.
    template <class U>
    static JSONResponse fromResponse(Result result, const JSONResponse<U>& other) {
        ResponseFacts facts = other;
        facts.urlResponse.reset();
        return JSONResponse(std::move(result), std::move(facts));
    }

    // debugStatusAndHeaders, then "\nJSON:\n" and the decoded value, or the
    // body when it is a JSON dictionary.
    std::string debugDescription() const {
        std::string text = debugStatusAndHeaders(*this);
        if (const T* value = result.body()) {
            text += "\nJSON:\n" + detail::textForm(*value);
        } else if (data) {
            if (auto dictionary = detail::jsonDictionaryText(*data)) text += "\nJSON:\n" + *dictionary;
        }
        return text;
    }

    Result result;

private:
    JSONResponse(Result result, ResponseFacts facts) : ResponseFacts(std::move(facts)), result(std::move(result)) {}

    void decode(const bedrock::Data& bytes, const SourcePosition& here) {
        try {
            result = Result::success(detail::decodeJSON<T>(bytes));
            data.reset();
        } catch (const bedrock::DecodingError&) {
            std::string text = utf8Text(bytes).value_or(std::string());
            logDecodingFailure("Error decoding json of type ", text, here);
            result = Result::failure(HTTPResponseError::jsonDecoding<T>(bedrock::ErrorRef::current(), std::move(text)));
        } catch (...) {
            std::string text = utf8Text(bytes).value_or(std::string());
            logDecodingFailure("Unknown error decoding json of type ", text, here);
            result = Result::failure(
                HTTPUnknownError::unableToParseJSON(std::move(text), bedrock::ErrorRef::current(), here));
        }
    }

    static void logDecodingFailure(const char* lead, const std::string& text, const SourcePosition& here) {
        detail::logUndecodableJSON(lead + fetchwell::typeName<T>(), text, here);
    }
};

}  // namespace fetchwell

#pragma once
// A media type as written in the "Accept" and "Content-Type" headers. Any
// text is a media type; the usual ones have constants.

#include <string>
#include <utility>

namespace fetchwell {

struct HTTPMediaType {
    std::string value;

    explicit HTTPMediaType(std::string rawValue) : value(std::move(rawValue)) {}
    const std::string& rawValue() const { return value; }

    static HTTPMediaType textPlain() { return HTTPMediaType("text/plain"); }
    static HTTPMediaType multipartFormData() { return HTTPMediaType("multipart/form-data"); }
    static HTTPMediaType applicationOctetStream() { return HTTPMediaType("application/octet-stream"); }
    static HTTPMediaType imagePNG() { return HTTPMediaType("image/png"); }
    static HTTPMediaType imageJPEG() { return HTTPMediaType("image/jpeg"); }
    static HTTPMediaType json() { return HTTPMediaType("application/json"); }
    static HTTPMediaType pdf() { return HTTPMediaType("application/pdf"); }
    static HTTPMediaType gzip() { return HTTPMediaType("application/gzip"); }
    static HTTPMediaType xml() { return HTTPMediaType("application/xml"); }
    static HTTPMediaType any() { return HTTPMediaType("*/*"); }

    friend bool operator==(const HTTPMediaType&, const HTTPMediaType&) = default;
};

}  // namespace fetchwell

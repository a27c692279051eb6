#pragma once
// The method name of a request as sent on the wire. Any text is a method;
// the usual ones have constants.

#include <string>
#include <utility>

namespace fetchwell {

struct HTTPMethod {
    std::string value;

    explicit HTTPMethod(std::string rawValue) : value(std::move(rawValue)) {}
    const std::string& rawValue() const { return value; }

    static HTTPMethod post() { return HTTPMethod("POST"); }
    static HTTPMethod get() { return HTTPMethod("GET"); }
    static HTTPMethod put() { return HTTPMethod("PUT"); }
    static HTTPMethod delete_() { return HTTPMethod("DELETE"); }
    static HTTPMethod patch() { return HTTPMethod("PATCH"); }

    friend bool operator==(const HTTPMethod&, const HTTPMethod&) = default;
};

}  // namespace fetchwell

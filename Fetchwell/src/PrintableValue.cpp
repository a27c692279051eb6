#include "Fetchwell/PrintableValue.hpp"

#include <charconv>
#include <system_error>

namespace fetchwell {
namespace {

template <class Real>
std::string shortestReal(Real value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return "nan";
    std::string text(buffer, end);
    // A whole number still shows it is a real: 1.0, not 1.
    if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string printedForm(bool value) {
    return value ? "true" : "false";
}
std::string printedForm(long long value) {
    return std::to_string(value);
}
std::string printedForm(unsigned long long value) {
    return std::to_string(value);
}
std::string printedForm(double value) {
    return shortestReal(value);
}
std::string printedForm(float value) {
    return shortestReal(value);
}

HeaderDictionary stringified(const Headers& dictionary) {
    HeaderDictionary result;
    result.items.reserve(dictionary.size());
    for (const auto& [key, value] : dictionary) result.items.emplace_back(key, value.description());
    return result;
}

}  // namespace fetchwell

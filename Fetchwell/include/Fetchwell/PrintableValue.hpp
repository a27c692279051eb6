#pragma once
// A value kept for its printed text: what query items and headers send.
// Texts print as themselves, integers in decimal, Booleans as true or false,
// reals in the shortest form that reads back as the same number and always
// with a decimal point or exponent (1.0, 0.5, 1e+20), URLs as their absolute
// string, and any type with a `description()` member as that.

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

#include "Fetchwell/OrderedDictionary.hpp"
#include "Orbis/URL.hpp"

namespace fetchwell {

std::string printedForm(bool value);
std::string printedForm(long long value);
std::string printedForm(unsigned long long value);
std::string printedForm(double value);
std::string printedForm(float value);

class PrintableValue {
public:
    PrintableValue(const char* text) : description_(text) {}
    PrintableValue(std::string text) : description_(std::move(text)) {}
    PrintableValue(std::string_view text) : description_(text) {}
    PrintableValue(char character) : description_(1, character) {}
    PrintableValue(bool value) : description_(printedForm(value)) {}
    template <std::signed_integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>) PrintableValue(I value)
        : description_(printedForm(static_cast<long long>(value))) {}
    template <std::unsigned_integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>) PrintableValue(I value)
        : description_(printedForm(static_cast<unsigned long long>(value))) {}
    PrintableValue(double value) : description_(printedForm(value)) {}
    PrintableValue(float value) : description_(printedForm(value)) {}
    PrintableValue(const orbis::URL& url) : description_(url.absoluteString()) {}
    template <class T>
    requires requires(const T& value) {
        { value.description() } -> std::convertible_to<std::string>;
    }
    PrintableValue(const T& value) : description_(value.description()) {}

    const std::string& description() const { return description_; }

    friend bool operator==(const PrintableValue&, const PrintableValue&) = default;

private:
    std::string description_;
};

// Query items and headers as requests declare them.
using QueryItems = OrderedDictionary<std::string, PrintableValue>;
using Headers = OrderedDictionary<std::string, PrintableValue>;
// Header names and values as sent.
using HeaderDictionary = OrderedDictionary<std::string, std::string>;

// The same keys, in the same order, with each value's printed text.
HeaderDictionary stringified(const Headers& dictionary);

}  // namespace fetchwell

/*
 * Gives the app's two error cases a fixed text and turns such text back into an error, both
 * through one table.
 */
#include "FolianKit/FolianError.hpp"

#include "RawValues.hpp"

namespace foliankit {
namespace {

constexpr detail::RawValues<FolianErrorCase, 2> kRawValues{{{
    {FolianErrorCase::notInstalled, "notInstalled"},
    {FolianErrorCase::failedToOpen, "failedToOpen"},
}}};

}  // namespace

std::optional<Folian::Error> Folian::Error::fromRawValue(std::string_view rawValue) {
    // Text that matches neither row gives nullopt, not a default error.
    if (auto errorCase = kRawValues.fromRawValue(rawValue)) return Error(*errorCase);
    return std::nullopt;
}

std::string Folian::Error::rawValue() const {
    return kRawValues.rawValue(errorCase());
}

}  // namespace foliankit

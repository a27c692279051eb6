/*
 * Converts AppExitDestination to and from text through one shared table, so both directions agree.
 */
#include "FolianKit/AppExitDestination.hpp"

#include "RawValues.hpp"

namespace foliankit {
namespace {

// The 1 is the row count; a new case needs its own row.
constexpr detail::RawValues<AppExitDestination, 1> kRawValues{{{
    {AppExitDestination::quit, "quit"},
}}};

}  // namespace

std::string rawValue(AppExitDestination destination) {
    return kRawValues.rawValue(destination);
}

std::optional<AppExitDestination> fromRawValue(std::type_identity<AppExitDestination>, std::string_view rawValue) {
    return kRawValues.fromRawValue(rawValue);
}

}  // namespace foliankit

/*
 * Converts store selection methods to text and back, with rawValue as the one source of the
 * strings.
 */
#include "Kerrow/StoreSelectionMethod.hpp"

namespace kerrow {

std::string rawValue(StoreSelectionMethod method) {
    switch (method) {
        case StoreSelectionMethod::manualEntry:
            return "manualEntry";
        case StoreSelectionMethod::exhibd:
            return "exhibd";
        case StoreSelectionMethod::storePicker:
            return "storePicker";
    }
    return {};
}

std::optional<StoreSelectionMethod> fromRawValue(std::type_identity<StoreSelectionMethod>, std::string_view text) {
    // A new method must be added to this list as well as to the switch, or its text won't be
    // recognised here.
    for (auto method :
         {StoreSelectionMethod::manualEntry, StoreSelectionMethod::exhibd, StoreSelectionMethod::storePicker})
        if (rawValue(method) == text) return method;
    return std::nullopt;
}

}  // namespace kerrow

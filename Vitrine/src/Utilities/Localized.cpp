/*
 * Looks up a key's text through the main bundle's strings.
 */
#include "Vitrine/Utilities/Localized.hpp"

#include "Orbis/Bundle.hpp"

namespace vitrine {

std::string localized(std::string_view key) {
    return orbis::Bundle::main().localizedString(key);
}

}  // namespace vitrine

#pragma once
// The user's store choices, kept as JSON data in a user-defaults object
// (callers use orbis::UserDefaults::standard()). Reading an absent key gives
// nothing, never an empty value; setting nothing removes the key. Lists are
// kept exactly as given. Decoding and encoding failures are logged and read
// as nothing / leave the stored value.

#include <optional>
#include <string_view>
#include <vector>

#include "Kerrow/Country.hpp"
#include "Kerrow/Store.hpp"
#include "Orbis/UserDefaults.hpp"

namespace kerrow {

inline constexpr std::string_view currentCountryKey = "kCurrentCountry";
inline constexpr std::string_view countryFilterKey = "kCountryFilter";
inline constexpr std::string_view companyFilterKey = "kCompanyFilter";
inline constexpr std::string_view recentlyUsedStoresKey = "kRecentlyUsedStores";
inline constexpr std::string_view previouslySearchedStoresKey = "kPreviousStoreSearches";

std::optional<Country> currentCountry(const orbis::UserDefaults& defaults);
void setCurrentCountry(orbis::UserDefaults& defaults, const std::optional<Country>& country);

std::optional<Country> countryFilter(const orbis::UserDefaults& defaults);
void setCountryFilter(orbis::UserDefaults& defaults, const std::optional<Country>& country);

// A whole store: the store list narrows to its headquarters identifier.
std::optional<Store> companyFilter(const orbis::UserDefaults& defaults);
void setCompanyFilter(orbis::UserDefaults& defaults, const std::optional<Store>& store);

std::optional<std::vector<Store>> recentlyUsedStores(const orbis::UserDefaults& defaults);
void setRecentlyUsedStores(orbis::UserDefaults& defaults, const std::optional<std::vector<Store>>& stores);

std::optional<std::vector<Store>> previouslySearchedStores(const orbis::UserDefaults& defaults);
void setPreviouslySearchedStores(orbis::UserDefaults& defaults, const std::optional<std::vector<Store>>& stores);

}  // namespace kerrow

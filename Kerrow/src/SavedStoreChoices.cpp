/*
 * Keeps the user's country, filters and store lists in UserDefaults as encoded values. Each getter
 * and setter pair shares one key and one type, and both must change together or saved data no
 * longer matches what is read.
 */
#include "Kerrow/SavedStoreChoices.hpp"

#include "Kerrow/UserDefaultsPersistable.hpp"

namespace kerrow {

std::optional<Country> currentCountry(const orbis::UserDefaults& defaults) {
    return getDecodableFromData<Country>(defaults, currentCountryKey);
}
void setCurrentCountry(orbis::UserDefaults& defaults, const std::optional<Country>& country) {
    setEncodableByData(defaults, currentCountryKey, country);
}

// The filter has its own key, so changing it leaves the current country as it was.
std::optional<Country> countryFilter(const orbis::UserDefaults& defaults) {
    return getDecodableFromData<Country>(defaults, countryFilterKey);
}
void setCountryFilter(orbis::UserDefaults& defaults, const std::optional<Country>& country) {
    setEncodableByData(defaults, countryFilterKey, country);
}

// A whole Store is saved, though StoreDataSource compares only its hqKeldaId when filtering.
std::optional<Store> companyFilter(const orbis::UserDefaults& defaults) {
    return getDecodableFromData<Store>(defaults, companyFilterKey);
}
void setCompanyFilter(orbis::UserDefaults& defaults, const std::optional<Store>& store) {
    setEncodableByData(defaults, companyFilterKey, store);
}

std::optional<std::vector<Store>> recentlyUsedStores(const orbis::UserDefaults& defaults) {
    return getDecodableFromData<std::vector<Store>>(defaults, recentlyUsedStoresKey);
}
// The list is written as one value and replaces the earlier one. To add a store, read the list,
// change it and save it all again.
void setRecentlyUsedStores(orbis::UserDefaults& defaults, const std::optional<std::vector<Store>>& stores) {
    setEncodableByData(defaults, recentlyUsedStoresKey, stores);
}

std::optional<std::vector<Store>> previouslySearchedStores(const orbis::UserDefaults& defaults) {
    return getDecodableFromData<std::vector<Store>>(defaults, previouslySearchedStoresKey);
}
void setPreviouslySearchedStores(orbis::UserDefaults& defaults, const std::optional<std::vector<Store>>& stores) {
    setEncodableByData(defaults, previouslySearchedStoresKey, stores);
}

}  // namespace kerrow

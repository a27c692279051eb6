/*
 * Holds stores, search results and an optional sorting location, and derives the filtered and
 * sorted lists from them. Each setter or modify call changes one input and then runs
 * refreshFilterSorting, which rebuilds both derived lists from the untouched inputs.
 */
#include "Kerrow/StoreDataSource.hpp"

#include <algorithm>
#include <cmath>

#include "Kerrow/SavedStoreChoices.hpp"
#include "Orbis/UserDefaults.hpp"

namespace kerrow {

void StoreDataSource::setStores(std::vector<Store> stores) {
    stores_ = std::move(stores);
    refreshFilterSorting();
}

// Lets the caller edit the list in place, with one refresh after the whole change instead of one
// per edit.
void StoreDataSource::modifyStores(const std::function<void(std::vector<Store>&)>& change) {
    change(stores_);
    refreshFilterSorting();
}

void StoreDataSource::setSortingLocation(std::optional<orbis::GeoLocation> location) {
    sortingLocation_ = location;
    refreshFilterSorting();
}

void StoreDataSource::modifySortingLocation(const std::function<void(std::optional<orbis::GeoLocation>&)>& change) {
    change(sortingLocation_);
    refreshFilterSorting();
}

void StoreDataSource::setSearchResults(std::optional<std::vector<Store>> results) {
    searchResults_ = std::move(results);
    refreshFilterSorting();
}

void StoreDataSource::modifySearchResults(const std::function<void(std::optional<std::vector<Store>>&)>& change) {
    change(searchResults_);
    refreshFilterSorting();
}

// The company filter is read from UserDefaults on each run, so a newly saved filter takes effect
// at the next refresh.
void StoreDataSource::refreshFilterSorting() {
    filteredStores_ = stores_;
    if (auto filter = companyFilter(orbis::UserDefaults::standard())) {
        // Stores are kept if their hqKeldaId equals the filter's. If the filter has none, only
        // stores without one remain.
        std::erase_if(filteredStores_, [&](const Store& store) { return store.hqKeldaId != filter->hqKeldaId; });
    }
    // Without a location both lists keep their incoming order. Search results aren't narrowed by
    // the company filter in either case.
    if (!sortingLocation_) {
        sortedResults_ = searchResults_;
        return;
    }
    sortedResults_ =
        searchResults_ ? std::optional(detail::sortedByDistance(*searchResults_, *sortingLocation_)) : std::nullopt;
    filteredStores_ = detail::sortedByDistance(std::move(filteredStores_), *sortingLocation_);
}

// Sorts small distance and index pairs, then moves each store once into its final place. Stores at
// equal distance keep their order.
std::vector<Store> detail::sortedByDistance(std::vector<Store> stores, const orbis::GeoLocation& origin) {
    // Distances computed once; a store without a usable distance goes last.
    struct Keyed {
        double distance;
        std::size_t index;
    };
    std::vector<Keyed> located;
    std::vector<std::size_t> unlocated;
    for (std::size_t i = 0; i < stores.size(); ++i) {
        auto location = stores[i].location();
        double distance = location ? location->distance(origin) : NAN;
        // NaN must stay out of the sort, because comparing with it breaks the ordering
        // std::stable_sort requires.
        if (std::isnan(distance))
            unlocated.push_back(i);
        else
            located.push_back({distance, i});
    }
    std::stable_sort(located.begin(), located.end(),
                     [](const Keyed& a, const Keyed& b) { return a.distance < b.distance; });

    std::vector<Store> sorted;
    sorted.reserve(stores.size());
    // Each index is in exactly one of the two lists, so no store is moved twice. Distances of 30,
    // none and 10 give the index order 2, 0, 1.
    for (const Keyed& keyed : located) sorted.push_back(std::move(stores[keyed.index]));
    for (std::size_t index : unlocated) sorted.push_back(std::move(stores[index]));
    return sorted;
}

}  // namespace kerrow

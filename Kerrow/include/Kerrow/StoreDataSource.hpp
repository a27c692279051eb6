#pragma once
// The model behind a store list: the stores of a directory answer and the
// results of a text search, narrowed to one company when the user saved a
// company filter ("kCompanyFilter" in the standard user defaults), and
// ordered by distance from a reference location.
//
// Setting an input (stores, sortingLocation, searchResults) refreshes both
// derived lists once; refreshFilterSorting() does it on demand, for instance
// after the company filter changed. The distance order is stable: located
// stores by ascending distance, then the stores without a location in their
// earlier order.
//
// No lock of its own: use it from one thread at a time.

#include <functional>
#include <optional>
#include <vector>

#include "Kerrow/Store.hpp"
#include "Orbis/Location/GeoLocation.hpp"

namespace kerrow {

class StoreDataSource {
public:
    StoreDataSource() = default;
    virtual ~StoreDataSource() = default;

    virtual const std::vector<Store>& stores() const { return stores_; }
    virtual void setStores(std::vector<Store> stores);
    virtual void modifyStores(const std::function<void(std::vector<Store>&)>& change);

    virtual const std::optional<orbis::GeoLocation>& sortingLocation() const { return sortingLocation_; }
    virtual void setSortingLocation(std::optional<orbis::GeoLocation> location);
    virtual void modifySortingLocation(const std::function<void(std::optional<orbis::GeoLocation>&)>& change);

    virtual const std::optional<std::vector<Store>>& searchResults() const { return searchResults_; }
    virtual void setSearchResults(std::optional<std::vector<Store>> results);
    virtual void modifySearchResults(const std::function<void(std::optional<std::vector<Store>>&)>& change);

    // Derived; setting them refreshes nothing and the next refresh overwrites them.
    virtual const std::vector<Store>& filteredStores() const { return filteredStores_; }
    virtual void setFilteredStores(std::vector<Store> stores) { filteredStores_ = std::move(stores); }
    virtual const std::optional<std::vector<Store>>& sortedResults() const { return sortedResults_; }
    virtual void setSortedResults(std::optional<std::vector<Store>> results) { sortedResults_ = std::move(results); }

    virtual void refreshFilterSorting();

private:
    std::vector<Store> stores_;
    std::optional<orbis::GeoLocation> sortingLocation_;
    std::optional<std::vector<Store>> searchResults_;
    std::vector<Store> filteredStores_;
    std::optional<std::vector<Store>> sortedResults_;
};

namespace detail {
// Located stores by ascending distance from `origin` (ties in their order),
// then the others in their order.
std::vector<Store> sortedByDistance(std::vector<Store> stores, const orbis::GeoLocation& origin);
}  // namespace detail

}  // namespace kerrow

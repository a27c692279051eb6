/*
 * Checks how the data source derives its filtered stores and sorted results from the lists it is
 * given. Setting an input list or the sorting location recomputes the derived lists at once, while
 * the company filter is read from the saved defaults and takes effect at the next recomputation.
 * Expected orders are compared by id.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Kerrow/SavedStoreChoices.hpp"
#include "Kerrow/StoreDataSource.hpp"
#include "KerrowTestSupport.hpp"

using namespace kerrow;

namespace {

// Latitude alone decides whether a store has a location. Longitude is then 0, so measured from (0,
// 0) the distance grows with the size of the latitude.
Store store(std::int64_t id, std::optional<double> latitude = std::nullopt, std::optional<std::int64_t> hq = {}) {
    return Store{.keldaId = id,
                 .hqKeldaId = hq,
                 .storeName = "S" + std::to_string(id),
                 .latitude = latitude,
                 .longitude = latitude ? std::optional(0.0) : std::nullopt};
}

std::vector<std::int64_t> ids(const std::vector<Store>& stores) {
    std::vector<std::int64_t> result;
    for (const auto& s : stores) result.push_back(s.keldaId);
    return result;
}

class StoreDataSourceTest : public ::testing::Test {
protected:
    // Declared before source, so the standard defaults are ready when the source is built and
    // remain until it is gone.
    kerrow::testing::StandardDefaultsFixture defaults;
    StoreDataSource source;
};

}  // namespace

TEST_F(StoreDataSourceTest, WithoutFilterOrLocationListsStayAsGiven) {
    EXPECT_TRUE(source.filteredStores().empty());
    EXPECT_EQ(source.sortedResults(), std::nullopt);
    source.setStores({store(3, 2.0), store(1), store(2, 1.0)});
    source.setSearchResults(std::vector<Store>{store(5, 3.0), store(4, 1.0)});
    EXPECT_EQ(ids(source.filteredStores()), (std::vector<std::int64_t>{3, 1, 2}));
    EXPECT_EQ(ids(*source.sortedResults()), (std::vector<std::int64_t>{5, 4}));
}

TEST_F(StoreDataSourceTest, DistanceOrderIsStableWithUnlocatedStoresLast) {
    source.setStores({store(1), store(2, 3.0), store(3, 1.0), store(4), store(5, 1.0), store(6, 2.0), store(7)});
    source.setSortingLocation(orbis::GeoLocation(0, 0));
    // Stores 3 and 5 tie at 1.0 and keep their given order, then come 6 at 2.0 and 2 at 3.0.
    // Stores 1, 4 and 7 have no location and follow in their given order.
    EXPECT_EQ(ids(source.filteredStores()), (std::vector<std::int64_t>{3, 5, 6, 2, 1, 4, 7}));
    EXPECT_EQ(source.sortedResults(), std::nullopt);

    source.setSearchResults(std::vector<Store>{store(8), store(9, 5.0), store(10, -0.5)});
    // Latitude -0.5 is nearer than 5.0: distance counts, not the signed coordinate.
    EXPECT_EQ(ids(*source.sortedResults()), (std::vector<std::int64_t>{10, 9, 8}));

    // A coordinate that yields no distance counts as no location.
    source.modifyStores([](std::vector<Store>& stores) { stores.insert(stores.begin(), store(0, std::nan(""))); });
    // NaN compares false with every number, so as a sort key it would give no consistent order.
    // Store 0 was inserted at the front and so leads the unlocated group.
    EXPECT_EQ(ids(source.filteredStores()), (std::vector<std::int64_t>{3, 5, 6, 2, 0, 1, 4, 7}));
}

TEST_F(StoreDataSourceTest, CompanyFilterNarrowsTheStoresByHeadquarters) {
    std::vector<Store> stores{store(1, 2.0, 7), store(2, 1.0), store(3, 1.0, 7), store(4, std::nullopt, 8)};
    std::vector<Store> results{store(5, 1.0, 9), store(6, 0.5)};

    // Store 99 is in neither list; what counts is its headquarters id 7, which stores 1 and 3
    // share.
    setCompanyFilter(defaults.defaults(), store(99, std::nullopt, 7));
    source.setSearchResults(results);
    source.setStores(stores);
    EXPECT_EQ(ids(source.filteredStores()), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(ids(*source.sortedResults()), (std::vector<std::int64_t>{5, 6}));  // never filtered

    source.setSortingLocation(orbis::GeoLocation(0, 0));
    EXPECT_EQ(ids(source.filteredStores()), (std::vector<std::int64_t>{3, 1}));
    EXPECT_EQ(ids(*source.sortedResults()), (std::vector<std::int64_t>{6, 5}));

    // A filter without headquarters keeps the stores without one; it counts from the next refresh.
    setCompanyFilter(defaults.defaults(), store(99));
    EXPECT_EQ(ids(source.filteredStores()), (std::vector<std::int64_t>{3, 1}));
    source.refreshFilterSorting();
    // Store 2 is the one without headquarters, and absent matches absent.
    EXPECT_EQ(ids(source.filteredStores()), (std::vector<std::int64_t>{2}));

    // A damaged filter counts as none.
    defaults.defaults().set("kCompanyFilter", bedrock::Data{'x'});
    source.refreshFilterSorting();
    // With no filter all four return: 2 and 3 at 1.0, 1 at 2.0, and 4 last for want of a location.
    EXPECT_EQ(ids(source.filteredStores()), (std::vector<std::int64_t>{2, 3, 1, 4}));  // 2 and 3 tie
}

TEST_F(StoreDataSourceTest, SettingDerivedListsRefreshesNothing) {
    source.setStores({store(1)});
    source.setFilteredStores({});
    source.setSortedResults(std::vector<Store>{store(2)});
    EXPECT_TRUE(source.filteredStores().empty());
    EXPECT_EQ(ids(*source.sortedResults()), std::vector<std::int64_t>{2});
    // Changing the search results recomputes both lists, so the filtered list emptied by hand is
    // derived from the stores again.
    source.setSearchResults(std::nullopt);
    EXPECT_EQ(ids(source.filteredStores()), std::vector<std::int64_t>{1});
    EXPECT_EQ(source.sortedResults(), std::nullopt);
}

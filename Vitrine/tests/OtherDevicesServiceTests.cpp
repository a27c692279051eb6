// The store's device list fetched page by page from a signed loopback service.

#include "Orbis/NotificationCenter.hpp"
#include "StatusMenuTestSupport.hpp"
#include "Vitrine/Service/OtherDevicesService.hpp"

namespace vitrine {
namespace {

using State = OtherDevicesDataManager::ServiceState;
using testing::kThisSerial;

// Records the manager's notifications in the order they arrive, each with the size of the list at
// that moment, so a test can check what was posted and how far the list had grown by then. The
// manager is one shared object, so its page counter and list carry over from one refresh to the
// next.
class OtherDevicesService : public testing::StatusMenuFixture {
protected:
    void SetUp() override {
        StatusMenuFixture::SetUp();
        auto& center = orbis::NotificationCenter::defaultCenter();
        for (const char* name :
             {OtherDevicesDidChange, OtherDevicesServiceDidBeginRefresh, OtherDevicesServiceDidEndRefresh})
            tokens.push_back(center.addObserver(name, nullptr, std::nullopt, [this](const orbis::Notification& n) {
                // Both vectors get one entry per notification, so an index means the same event in
                // each: sizes[2] is the list's size when posted[2] arrived.
                posted.push_back(n.name);
                sizes.push_back(manager().otherDevicesInfo().size());
            }));
    }

    static OtherDevicesDataManager& manager() { return OtherDevicesDataManager::shared(); }

    // Starts a refresh as the screens do and waits for its last answer.
    void refreshAndWait() {
        // The counter keeps the last page of the refresh before, 2 after a three-page one, so it
        // goes back to 0 before page 0 is asked for.
        manager().nextPage = 0;
        manager().refreshDevices(0);
        // One wait covers the whole chain of pages, so the manager must not look idle between two
        // of them. A failed ASSERT ends only this helper, and the test body runs on.
        ASSERT_TRUE(spinUntil([] { return manager().serviceState() == State::idle; }));
    }

    long count(const std::string& name) const { return std::count(posted.begin(), posted.end(), name); }

    std::vector<std::string> posted;
    std::vector<std::size_t> sizes;  // the list's size at each notification
    // The observers capture `this`. Declared last, the tokens are destroyed before the two vectors
    // the observers write to.
    std::vector<orbis::NotificationCenter::ObserverToken> tokens;
};

TEST_F(OtherDevicesService, ThreePagesOf120DevicesGrowTheListAndAnIdenticalRefreshPostsNoChange) {
    serveDevices(120);
    refreshAndWait();

    EXPECT_EQ(pagesAsked(), (std::vector<std::string>{"page=0&size=50", "page=1&size=50", "page=2&size=50"}));
    EXPECT_EQ(service.verified(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(posted,
              (std::vector<std::string>{
                  OtherDevicesServiceDidBeginRefresh, OtherDevicesServiceDidEndRefresh, OtherDevicesDidChange,
                  OtherDevicesServiceDidBeginRefresh, OtherDevicesServiceDidEndRefresh, OtherDevicesDidChange,
                  OtherDevicesServiceDidBeginRefresh, OtherDevicesServiceDidEndRefresh, OtherDevicesDidChange}));
    // Each page posts three notifications with the change as the third, so indexes 2, 5 and 8 are
    // the changes: 50 devices, then 50 + 50, then 100 + 20.
    EXPECT_EQ(sizes[2], 50u);
    EXPECT_EQ(sizes[5], 100u);
    EXPECT_EQ(sizes[8], 120u);
    // Paging ends with the third page, and nextPage stays at the last page asked for instead of
    // moving past it.
    EXPECT_EQ(manager().nextPage, 2);
    EXPECT_EQ(manager().otherDevicesInfo().front().serialNumber, "D0");
    EXPECT_EQ(manager().otherDevicesInfo().back().serialNumber, "D119");
    EXPECT_FALSE(manager().serviceError());

    posted.clear();
    refreshAndWait();
    EXPECT_EQ(count(OtherDevicesDidChange), 3) << "page 0 replaces the 120 with 50, then the list grows back";
    EXPECT_EQ(manager().otherDevicesInfo().size(), 120u);
    posted.clear();
    // A store of one page, refreshed twice: the second posts no change.
    serveDevices(20);
    refreshAndWait();
    posted.clear();
    refreshAndWait();
    EXPECT_EQ(count(OtherDevicesDidChange), 0);
    EXPECT_EQ(count(OtherDevicesServiceDidEndRefresh), 1);
}

TEST_F(OtherDevicesService, AFailingPageKeepsEarlierPagesAndSetsTheErrorUntilTheNextRefresh) {
    serveDevices(120, {1});
    refreshAndWait();
    EXPECT_EQ(manager().otherDevicesInfo().size(), 50u);
    EXPECT_EQ(manager().nextPage, 1);
    EXPECT_EQ(manager().serviceState(), State::idle);
    ASSERT_TRUE(manager().serviceError()) << "the screens show the failure";
    // One end belongs to page 0 and one to the failing page 1. Page 2 is not tried after the
    // failure, or there would be three.
    EXPECT_EQ(count(OtherDevicesServiceDidEndRefresh), 2);

    serveDevices(120);
    refreshAndWait();
    EXPECT_EQ(manager().otherDevicesInfo().size(), 120u);
    EXPECT_FALSE(manager().serviceError()) << "a new refresh clears it";
}

TEST_F(OtherDevicesService, WithoutSerialOrStoreNothingIsSentOrPosted) {
    struct Case {
        const char* name;
        std::optional<std::string> serial;
        std::optional<std::string> store;
        bool daemon;
    };
    for (const Case& c : std::vector<Case>{Case{"no serial", std::nullopt, "R001", true},
                                           Case{"no store", kThisSerial, std::nullopt, true},
                                           Case{"no daemon", kThisSerial, "R001", false}}) {
        SCOPED_TRACE(c.name);
        setSerial(c.serial);
        exhibd->storeID = c.store;
        exhibra::EXBManagedDevice::setSharedInstance(c.daemon ? exhibd : nullptr);
        manager().refreshDevices(0);
        // No wait comes before these checks, so the refusal has to happen inside refreshDevices()
        // itself: the state is idle and the error set when the call returns.
        EXPECT_EQ(manager().serviceState(), State::idle);
        EXPECT_TRUE(manager().serviceError());
    }
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(service.arrived().empty());
}

TEST_F(OtherDevicesService, AnEmptyPageEmptiesTheListOnceAndThisDeviceIsFoundByExactSerial) {
    serveDevices(3);
    refreshAndWait();
    ASSERT_EQ(manager().otherDevicesInfo().size(), 3u);

    // An empty first-and-last page empties the list, and says so once.
    serveDevices(0);
    posted.clear();
    refreshAndWait();
    EXPECT_TRUE(manager().otherDevicesInfo().empty());
    EXPECT_EQ(count(OtherDevicesDidChange), 1);
    posted.clear();
    refreshAndWait();
    EXPECT_EQ(count(OtherDevicesDidChange), 0);

    vitrinecore::EnrolledDeviceInfo first{.serialNumber = kThisSerial, .udid = "1", .online = true};
    vitrinecore::EnrolledDeviceInfo second{.serialNumber = kThisSerial, .udid = "2", .online = false};
    vitrinecore::EnrolledDeviceInfo other{.serialNumber = "c02this", .udid = "3", .online = true};
    manager().setOtherDevicesInfo({other, first, second});
    ASSERT_TRUE(manager().thisDeviceInfo());
    // Two entries carry this serial and the earlier one wins. The entry in front of both differs
    // only in its serial's letter case and is passed over.
    EXPECT_EQ(manager().thisDeviceInfo()->udid, "1");
    manager().setOtherDevicesInfo({other});
    EXPECT_FALSE(manager().thisDeviceInfo()) << "letter case counts";
}

}  // namespace
}  // namespace vitrine

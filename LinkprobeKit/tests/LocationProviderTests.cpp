// The location provider over GeoClue2: a private bus with a small GeoClue,
// or a bus where nothing answers.

#include <gtest/gtest.h>

#include "BusSandbox.hpp"
#include "FakeGeoClue.hpp"
#include "LinkprobeTestSupport.hpp"
#include "Orbis/Location/LocationProvider.hpp"

namespace {

using namespace linkprobetest;

// Keeps what the provider reports, in order of arrival. The lists have no lock; the authorization
// and location callbacks check that they run on the main thread, which is also where the tests
// read.
class Recorder : public orbis::LocationProviderDelegate {
public:
    std::vector<orbis::LocationAuthorization> statuses;
    std::vector<orbis::LocationReading> readings;
    std::vector<orbis::Error> errors;
    void didChangeAuthorization(orbis::LocationProvider&, orbis::LocationAuthorization status) override {
        EXPECT_TRUE(orbis::DispatchQueue::isMainThread());
        statuses.push_back(status);
    }
    void didUpdateLocations(orbis::LocationProvider&, const std::vector<orbis::LocationReading>& list) override {
        EXPECT_TRUE(orbis::DispatchQueue::isMainThread());
        readings.insert(readings.end(), list.begin(), list.end());
    }
    void didFailWithError(orbis::LocationProvider&, const orbis::Error& error) override { errors.push_back(error); }
    // Counts readings and errors together, so a wait on it ends whether the request succeeds or
    // fails.
    std::size_t answers() const { return readings.size() + errors.size(); }
};

// One request through a provider on the GeoClue back-end at `address`.
std::shared_ptr<Recorder> locateOnce(const std::string& address) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    // The bus address is put in the environment before the back-end exists, so it is in place
    // however early the back-end connects.
    orbis::LocationBackend::setShared(orbis::makeGeoClueLocationBackend(0.5));
    auto recorder = std::make_shared<Recorder>();
    auto provider = std::make_shared<orbis::LocationProvider>();
    // The delegate is set before either request, so no answer can come while nobody listens.
    provider->setDelegate(recorder);
    provider->requestWhenInUseAuthorization();
    provider->requestLocation();
    // Waits for exactly one answer and one status. This is an EXPECT because the cleanup below
    // must run even after a timeout, and because a fatal assertion can't be used in a function
    // that returns a value.
    EXPECT_TRUE(spinUntil([&] { return recorder->answers() == 1 && recorder->statuses.size() == 1; }));
    // Drops the back-end so that the next call makes its own for its own address.
    orbis::LocationBackend::setShared(nullptr);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    return recorder;
}

// Nothing listens at this path, so the connection itself fails. The caller must still get one
// status and one error, not silence.
TEST(GeoClueLocation, WithoutGeoClueLocationIsNotAvailable) {
    auto recorder = locateOnce("unix:path=/nonexistent/vitrine-test-bus");
    EXPECT_EQ(recorder->statuses, std::vector{orbis::LocationAuthorization::restricted});
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0].code(), long(orbis::LocationErrorCode::notAvailable));
}

TEST(GeoClueLocation, OneRequestIsOneClientStartedStoppedAndDeleted) {
    BusSandbox sandbox;
    ASSERT_TRUE(sandbox.ready()) << sandbox.reason();
    // A case without an error code is one where a reading is expected.
    struct Case {
        FakeGeoClue::Start start;
        std::optional<orbis::LocationErrorCode> error;
    } cases[] = {
        {FakeGeoClue::Start::locate, std::nullopt},
        {FakeGeoClue::Start::refuse, orbis::LocationErrorCode::denied},
        {FakeGeoClue::Start::silent, orbis::LocationErrorCode::locationUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.start));
        // A new fake service for each case starts with an empty call list, while the one private
        // bus serves all three.
        FakeGeoClue geoclue(sandbox.address(), c.start, 51.5, -0.12, 65.0);
        ASSERT_TRUE(geoclue.ready());
        auto recorder = locateOnce(sandbox.address());
        // The status is the same in all three cases: a refusal to start shows up as a denied
        // error, not as a changed authorization.
        EXPECT_EQ(recorder->statuses, std::vector{orbis::LocationAuthorization::authorizedWhenInUse});
        if (c.error) {
            ASSERT_EQ(recorder->errors.size(), 1u);
            EXPECT_EQ(recorder->errors[0].code(), long(*c.error));
        } else {
            ASSERT_EQ(recorder->readings.size(), 1u);
            EXPECT_EQ(recorder->readings[0].coordinate, orbis::GeoLocation(51.5, -0.12));
            EXPECT_EQ(recorder->readings[0].horizontalAccuracy, 65.0);
        }
        auto calls = geoclue.calls();
        std::vector<std::string> expected{"CreateClient", "set DesktopId", "set RequestedAccuracyLevel", "Start"};
        // A client whose Start was refused never ran, so it is deleted without a Stop. That gives
        // five calls for refuse and six for locate and silent, compared in order.
        if (c.start != FakeGeoClue::Start::refuse) expected.push_back("Stop");
        expected.push_back("DeleteClient");
        EXPECT_EQ(calls, expected);
    }
}

}  // namespace

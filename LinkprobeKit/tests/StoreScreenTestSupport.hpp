/*
 * Takes over process-wide hooks for the length of a test: SetUp installs the environment, the
 * shared location back-end and the geocoder factory, and TearDown clears them again. Between the
 * two, a test steers the screens by changing fixture members or the back-end's fields. The
 * scripted back-end and geocoder answer asynchronously on the global queue, and the HTTP handlers
 * run on server threads, so what the handlers share with the test is atomic or guarded by the
 * mutex. Tests therefore wait through until(), which also finishes animations, instead of checking
 * right after an action.
 */
#pragma once
// Shared pieces of the store and results screen tests: a scripted location
// back-end and geocoder, a stand-in results screen with only the Location
// row, and a signed loopback service that answers the store search and
// takes submissions.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Kerrow/Environment.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/ManualCheckStoryboard.hpp"
#include "LinkprobeKit/ResultsLocationViewController.hpp"
#include "LinkprobeKit/ResultsStorageManager.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/Location/LocationProvider.hpp"
#include "Orbis/Location/ReverseGeocoder.hpp"
#include "Orbis/UI/Storyboard.hpp"
#include "Orbis/UI/TestDriver.hpp"
#include "SignatureCheckingServer.hpp"
#include "SubmissionTestSupport.hpp"

namespace linkprobetest {

// The client environment and the checking server both get this one 66-character value. If they
// differed, signatures would not match and the handlers would answer 401.
inline const std::string serviceKey = [] {
    std::string text;
    for (int i = 0; i < 66; ++i) text += (i % 3 == 0) ? 'c' : "0123456789abcdef"[i % 16];
    return text;
}();

// Answers from the test thread: a status, and one reading or error per request.
class ScriptedLocationBackend : public orbis::LocationBackend {
public:
    orbis::LocationAuthorization status = orbis::LocationAuthorization::authorizedWhenInUse;
    // Takes effect only when authorization is requested, so a test can start with one status and
    // end with another.
    orbis::LocationAuthorization statusAfterRequest = orbis::LocationAuthorization::authorizedWhenInUse;
    std::optional<orbis::LocationReading> reading;  // none: the request fails
    std::atomic<int> locationRequests{0};

    orbis::LocationAuthorization authorizationStatus() override { return status; }
    void requestAuthorization(AuthorizationHandler completion) override {
        // The status changes before the handler is queued, so code that asks for it from inside
        // the handler already finds the new one. The handler gets a copy, which a later change to
        // the field does not alter.
        status = statusAfterRequest;
        orbis::DispatchQueue::global().async([completion, s = status] { completion(s); });
    }
    void requestLocation(double, LocationHandler completion) override {
        ++locationRequests;
        // The answer is fixed when the request is made. Changing the reading afterwards affects
        // the next request, not one already queued.
        auto answer = reading;
        orbis::DispatchQueue::global().async([completion, answer] {
            if (answer) return completion(answer, std::nullopt);
            completion(std::nullopt, orbis::Error(orbis::LocationErrorDomain, 0, "no fix"));
        });
    }
};

// A geocoder that finds one country, or none.
class ScriptedGeocoder : public orbis::ReverseGeocoder {
public:
    explicit ScriptedGeocoder(std::optional<orbis::Placemark> placemark) : placemark_(std::move(placemark)) {}
    void reverseGeocodeLocation(const orbis::GeoLocation&, CompletionHandler completion) override {
        // The queued block holds its own copy and never touches this object, so the geocoder may
        // be gone by the time the answer is delivered.
        auto placemark = placemark_;
        orbis::DispatchQueue::global().async([completion, placemark] {
            if (!placemark) return completion(std::nullopt, orbis::Error(orbis::GeocoderErrorDomain, 2, "none"));
            completion(std::vector<orbis::Placemark>{*placemark}, std::nullopt);
        });
    }

private:
    std::optional<orbis::Placemark> placemark_;
};

// The results screen as far as the Location row goes: one section, one row.
class StandInResultsScreen : public linkprobekit::ResultsLocationViewController {
public:
    int appearances = 0;

    StandInResultsScreen() {
        // The action is empty because the return needs no work of its own here: viewDidAppear runs
        // the tagging.
        addUnwindAction(linkprobekit::scenes::unwindToResultFromSubmitAction, [](orbis::ui::StoryboardSegue&) {});
    }
    void viewDidLoad() override {
        // The cells are registered before locationInfoCell is asked for one.
        registerLocationCells(*tableView());
        restoreLocationState();
    }
    void viewDidAppear(bool) override {
        // Counts every appearance, the return from a presented screen included, and each one tries
        // the tagging again.
        ++appearances;
        tagResultWithLocation();
    }
    int numberOfRowsInSection(orbis::ui::TableView&, int) override { return 1; }
    std::shared_ptr<orbis::ui::TableViewCell> cellForRowAt(orbis::ui::TableView& table,
                                                           orbis::ui::IndexPath indexPath) override {
        return locationInfoCell(table, indexPath);
    }
    void didSelectRowAt(orbis::ui::TableView& table, orbis::ui::IndexPath indexPath) override {
        table.deselectRow(indexPath, true);
        locationRowSelected();
    }
};

inline std::string storeJSON(int id, const std::string& name, double latitude, double longitude) {
    // Gives one store object, so the caller adds the array brackets. The name goes in unescaped
    // and must hold no quote or backslash. Coordinates get six decimals, as 51.5 becomes
    // 51.500000, and id 12 gives the address "12 High Street".
    return "{\"keldaId\":" + std::to_string(id) + ",\"storeName\":\"" + name + "\",\"address\":\"" +
           std::to_string(id) + " High Street\",\"city\":\"London\",\"latitude\":" + std::to_string(latitude) +
           ",\"longitude\":" + std::to_string(longitude) + "}";
}

// The signed service on loopback: the store search answers `stores` (a JSON
// array text), submissions answer `submitStatus`.
class StoreServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        // Routes are added before the server starts, so no request can arrive ahead of its
        // handler.
        server.server().get("/views/linkprobe/api/store/channel/v1",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                std::lock_guard lock(mutex);
                                // The query is recorded before the signature check, so a search
                                // that is refused with 401 still counts in searchCount().
                                searches.push_back(request.get_param_value("q"));
                                if (!server.verifies(request)) return void(response.status = 401);
                                response.set_content("{\"content\":" + stores + "}", "application/json");
                            });
        server.server().post("/views/linkprobe/api/v1/message",
                             [this](const httplib::Request& request, httplib::Response& response) {
                                 // The status is read when the request arrives, so a test can
                                 // change submitStatus between two submissions.
                                 response.status = server.verifies(request) ? submitStatus.load() : 401;
                             });
        server.server().start();
        kerrow::Environment::setCurrent(
            std::make_shared<const kerrow::Environment>("Test", *orbis::URL::parse(server.baseURL()), serviceKey));
        orbis::LocationBackend::setShared(location);
        geocodeTo(orbis::Placemark{"United Kingdom", "GB"});
        // The kit object is shared by the whole process, so its settings are put to known values
        // here in case an earlier test changed them.
        linkprobekit::LinkprobeKit::shared().storeID.reset();
        linkprobekit::LinkprobeKit::shared().askUserForStoreDetails = true;
        linkprobekit::LinkprobeKit::shared().shouldGeotagLocation = true;
        linkprobekit::registerLinkprobeStoryboards();
        // This run lives in the shared results manager, not in a temporary store, and is filled
        // before it is saved.
        run = linkprobekit::ResultsStorageManager::shared()->newSourceTestResult();
        linkprobekit::testing::fillFullRun(*run);
        linkprobekit::ResultsStorageManager::shared()->save();
    }
    void TearDown() override {
        orbis::LocationBackend::setShared(nullptr);
        orbis::ReverseGeocoder::setFactory({});
        kerrow::Environment::setCurrent(nullptr);
        unsetenv("LC_ALL");
    }

    void geocodeTo(std::optional<orbis::Placemark> placemark) {
        // The factory makes a new geocoder with a copy of the placemark each time. A later call
        // replaces the factory, and an empty placemark makes lookups fail.
        orbis::ReverseGeocoder::setFactory([placemark] { return std::make_shared<ScriptedGeocoder>(placemark); });
    }
    std::size_t searchCount() {
        std::lock_guard lock(mutex);
        return searches.size();
    }
    // The server thread appends under the lock, so the last one is read under it too.
    std::string lastSearch() {
        std::lock_guard lock(mutex);
        return searches.empty() ? std::string() : searches.back();
    }
    void answerStores(std::string json) {
        std::lock_guard lock(mutex);
        stores = std::move(json);
    }
    std::vector<vitrine::testing::ArrivedRequest> arrivedAt(const std::string& path) const {
        std::vector<vitrine::testing::ArrivedRequest> found;
        // Paths are compared whole. The result is a copy in the order of arrival, and empty if
        // nothing came to that path.
        for (const auto& request : server.server().arrived())
            if (request.path == path) found.push_back(request);
        return found;
    }
    // Spins until the condition holds, finishing animations as it goes.
    bool until(const std::function<bool()>& condition) {
        return driver.waitUntil(
            [&] {
                // Animations are finished before each check, so a condition that waits for a
                // screen or alert to settle is not held up by a transition.
                driver.finishAnimations();
                return condition();
            },
            orbis::Seconds(10));
    }
    // The alert titles shown in turn until `count` have appeared.
    std::vector<std::string> watchAlerts(std::size_t count) {
        std::vector<std::string> titles;
        until([&] {
            // A title is added only when it differs from the last one noted. Polling the same
            // alert many times thus gives one entry, but two alerts in a row with the same title
            // also count as one.
            if (auto* alert = driver.presentedAlert(); alert && alert->title())
                if (titles.empty() || titles.back() != *alert->title()) titles.push_back(*alert->title());
            return titles.size() >= count;
        });
        // The wait's outcome is not passed on: after ten seconds the list may hold fewer than
        // `count` titles, so callers compare the list itself.
        return titles;
    }

    // As the first member it is built first and destroyed last, so the host bundle stays in place
    // for everything below.
    linkprobekit::testing::HostSettings host;
    std::shared_ptr<ScriptedLocationBackend> location = std::make_shared<ScriptedLocationBackend>();
    std::shared_ptr<linkprobekit::NetworkTestResult> run;
    std::mutex mutex;
    std::string stores = "[]";
    std::vector<std::string> searches;  // the "q" of each store search
    std::atomic<int> submitStatus{201};
    orbis::ui::TestDriver driver;
    // The handlers use the mutex, the store text, the searches and the status, and members are
    // destroyed in reverse order. Moving this up would let a handler run after those are gone.
    vitrine::testing::SignatureCheckingServer server{serviceKey};  // last: stops first
};

}  // namespace linkprobetest

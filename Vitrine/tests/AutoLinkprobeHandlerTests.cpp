// The automated network check against a loopback service that checks every
// signature: the early outcomes, waits, runs on Wi-Fi and cellular, service
// errors, connection changes and the cancel in the background. The tests of
// a run are doubles that report on another thread, as the real ones do.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "BedrockValue/JSONDecoder.hpp"
#include "BedrockValue/TextFormats.hpp"
#include "Chronicle/Logger.hpp"
#include "Exhibra/EXBManagedDevice.hpp"
#include "Exhibra/ProvisionedManagedDevice.hpp"
#include "GuardedDelegate.hpp"
#include "Kerrow/DeviceInfo.hpp"
#include "Kerrow/Environment.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/NetworkTestSuite.hpp"
#include "LinkprobeKit/TestSuiteOptions.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/URL.hpp"
#include "Orbis/UserDefaults.hpp"
#include "SignatureCheckingServer.hpp"
#include "TestSupport.hpp"
#include "Vitrine/Service/AutoLinkprobeHandler.hpp"

namespace {

using namespace vitrine;
using linkprobekit::NetworkStatus;
using linkprobekit::NetworkStatusCellular;
using linkprobekit::NetworkStatusUnreachable;
using linkprobekit::NetworkStatusWiFi;
namespace schedule = vitrine::linkprobeschedule;

// Steps through the sixteen hex digits by seven, which shares no factor with 16, so each digit
// turns up before the pattern repeats: 0, 7, e, 5, c and so on, up to 66 characters. The service
// and the Environment are both given this same text in reset(), so that signatures made with it
// can be checked.
const std::string key = [] {
    std::string text;
    for (int i = 0; i < 66; ++i) text += "0123456789abcdef"[(i * 7) % 16];
    return text;
}();

// Compared with the arrived path character by character, so the space stands unescaped. "SN 1" and
// "R001" are the serial number and store ID that reset() sets up; changing one there without
// changing it here makes the request counts come out as zero.
constexpr const char* kAskPath = "/views/vitrineservice/api/v1/linkprobe/endorsement/device/SN 1/store/R001";
constexpr const char* kSubmitPath = "/views/linkprobe/api/v1/message";
constexpr const char* kAbortPath = "/views/vitrineservice/api/v1/linkprobe/endorsement/abort";

// Waits by running the main run loop, so work that the handler queues on the main thread gets done
// in the meantime; a plain sleep would block it. With a predicate that is never true it serves as
// a fixed pause, in which something unwanted would have time to show up.
bool spinUntil(const std::function<bool()>& predicate, double seconds = 5) {
    return orbis::RunLoop::main().spinUntil(predicate, orbis::Seconds(seconds));
}

// Matches on the start of the text. The fixture does not empty the log between cases, so tests
// that need an exact number take a count beforehand and compare with it.
std::vector<chronicle::LogEntry> logged(const std::string& text) {
    return chronicle::Logger::entries([&](const chronicle::LogEntry& entry) {
        return entry.module == "com.kelda.vzr.vitrine" && entry.text.starts_with(text);
    });
}

// The connection kind, changed by the test; change notices come from another thread.
class FakeConnection final : public ConnectionKindSource, public std::enable_shared_from_this<FakeConnection> {
public:
    explicit FakeConnection(NetworkStatus status) : status_(status) {}
    NetworkStatus currentReachabilityStatus() override { return status_; }
    bool startNotifier() override {
        // Until this is set, change() alters the kind without telling anyone. Tests also read the
        // flag through notifying() to see that the handler has let go of the connection.
        notifying_ = true;
        return true;
    }
    void stopNotifier() override { notifying_ = false; }
    // The source is its own sender. change() posts with the same object, so an observer registered
    // for this sender hears the notice.
    std::shared_ptr<void> notificationSender() override { return shared_from_this(); }

    // Stores the new kind before posting, so whoever reacts to the notice by asking for the status
    // reads the new one. The join means the post has returned when this method does, but work the
    // handler moves to another queue may still be pending, so callers wait for its effect.
    void change(NetworkStatus status) {
        status_ = status;
        if (!notifying_) return;
        auto self = shared_from_this();
        std::thread([self] {
            orbis::NotificationCenter::defaultCenter().post(linkprobekit::kReachabilityChangedNotification, self);
        }).join();
    }
    bool notifying() const { return notifying_; }

private:
    std::atomic<NetworkStatus> status_;
    std::atomic<bool> notifying_{false};
};

// A test that reports on the global pool, or holds until released.
class FakeTest final : public linkprobekit::NetworkTestable {
public:
    FakeTest(std::string name, bool hold) : name_(std::move(name)), hold_(hold) {}
    bool running() const override { return running_; }
    bool completed() const override { return completed_; }
    double timeout() const override { return 1; }
    std::shared_ptr<linkprobekit::NetworkTestDelegate> delegate() const override { return delegate_.get(); }
    void setDelegate(std::shared_ptr<linkprobekit::NetworkTestDelegate> delegate) override {
        delegate_.set(std::move(delegate));
    }
    // A held test stays running and never calls its handler, which keeps the suite in progress for
    // as long as the case needs it. Otherwise the result comes from the global pool, after start()
    // has returned.
    void start(CompletionHandler handler) override {
        running_ = true;
        if (hold_) return;
        auto self = std::static_pointer_cast<FakeTest>(shared_from_this());
        // The captured pointer keeps the test alive until it has reported. Both flags change
        // before the handler is called, so code reacting to the result already sees the test as
        // completed and no longer running.
        orbis::DispatchQueue::global().async([self, handler] {
            self->running_ = false;
            self->completed_ = true;
            handler(*self, std::any(self->name_));
        });
    }
    // Records the call and nothing more: the handler is not called and running() keeps its value.
    // Tests can thus tell that a cancel reached this test.
    void cancel() override { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

private:
    const std::string name_;
    const bool hold_;
    std::atomic<bool> running_{false}, completed_{false}, cancelled_{false};
    linkprobetest::GuardedDelegate delegate_;
};

// Keeps the calls in order, so one comparison shows that a run started once, finished once, and in
// that order.
class RecordingHost final : public linkprobekit::LinkprobeKitDelegate {
public:
    void linkprobeDidStartTests() override { events.push_back("start"); }
    void linkprobeDidFinishTests() override { events.push_back("finish"); }
    std::vector<std::string> events;
};

// The count is a plain int because the calls are expected on the main thread, where the tests read
// it as well; the expectation in the method guards that assumption.
class RecordingObserver final : public AutoLinkprobeDelegate {
public:
    void automatedCheckStatusDidChange() override {
        EXPECT_TRUE(orbis::DispatchQueue::isMainThread());
        ++calls;
    }
    int calls = 0;
};

const char* kindName(AutomatedTestKind kind) {
    // There is no default branch, so a compiler can warn when a kind is added and not named here.
    // The names must match those in expectedOrder(), since the two lists are compared as text.
    switch (kind) {
        case AutomatedTestKind::optimizingSpeed:
            return "speed";
        case AutomatedTestKind::tcpConnect:
            return "tcp";
        case AutomatedTestKind::latency:
            return "latency";
        case AutomatedTestKind::wirelessNetworkInfo:
            return "wifi";
        case AutomatedTestKind::dualband:
            return "dualband";
        case AutomatedTestKind::olvane:
            return "olvane";
        case AutomatedTestKind::cellularNetworkInfo:
            return "cellular";
    }
    return "?";
}

// The kinds a suite for the connection holds, in the order it runs them.
std::vector<std::string> expectedOrder(bool wifi) {
    // The number of tests of a kind comes from the default options, so it may change there without
    // breaking the tests. The order of the kinds, and which belong to Wi-Fi or cellular, is fixed
    // here.
    const auto options = linkprobekit::TestSuiteOptions::defaultTestOptions(wifi);
    std::vector<std::string> order;
    // Appends the name once per option: three latency options would give "latency" three times,
    // and an empty list adds nothing.
    auto add = [&](const char* name, std::size_t count) { order.insert(order.end(), count, name); };
    add("speed", options.optimizingSpeedTestOptions.size());
    add("tcp", options.tcpConnectTestOptions.size());
    add("latency", options.latencyTestOptions.size());
    if (wifi) {
        add("wifi", options.wirelessNetworkInfoTestOptions.size());
        add("dualband", options.dualbandTestOptions.size());
        add("olvane", options.olvaneTestOptions.size());
    } else {
        add("cellular", options.cellularNetworkInfoTestOptions.size());
    }
    return order;
}

// Cases that loop over a table call reset() and cleanUp() for each row, on top of the calls from
// SetUp and TearDown. Both must therefore work when repeated, cleanUp() also when the handler and
// server are already gone.
class AutoLinkprobeHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { cleanUp(); }

    // Everything a case needs afresh: defaults, clock, daemon, device, service.
    void reset() {
        orbis::UserDefaults::standard().resetForTests();
        // Time stands still unless a test advances it, which is why dates can be compared for
        // exact equality with clock->now() and offsets from it.
        clock = std::make_shared<orbis::ManualClock>(bedrock::Date{800000000});
        orbis::Clock::setCurrent(clock);
        provision(true, "R001");
        exhibra::EXBManagedDevice::setSharedInstance(
            std::make_shared<exhibra::ProvisionedManagedDevice>(dir / "exhibd.plist"));
        kerrow::DeviceInfo device;
        device.serialNumber = "SN 1";
        device.model = "x86_64";
        kerrow::DeviceInfo::setRealDevice(device);
        kerrow::DeviceInfo::setIsMocked(false);

        {
            // A server from an earlier reset() may still be running here, and its threads read
            // this queue.
            std::lock_guard lock(mutex);
            answers.clear();
        }
        postStatus = 201;
        // Put back to false on every reset, so a case that wants held tests must set it after
        // calling reset().
        holdTests = false;
        made.clear();
        tests.clear();
        host->events.clear();
        observer->calls = 0;
        // The server gets the same key as the Environment below. If they differed, the entries of
        // verified() would no longer be true.
        server = std::make_unique<vitrine::testing::SignatureCheckingServer>(key);
        server->server()
            .get(".*/linkprobe/endorsement/device/.*",
                 [this](const httplib::Request&, httplib::Response& response) {
                     std::lock_guard lock(mutex);
                     // Both branches yield a pair by value, so status and body are copies and stay
                     // valid after pop_front(). With no answer queued the service says neither run
                     // nor wait, which lets a further request end without starting anything.
                     auto [status, body] =
                         answers.empty() ? std::pair(200, std::string(R"({"runTest": false})")) : answers.front();
                     if (!answers.empty()) answers.pop_front();
                     response.status = status;
                     response.set_content(body, "application/json");
                 })
            .post(".*", [this](const httplib::Request&, httplib::Response& response) {
                // One status serves every POST, the submission of results as well as the abort. It
                // is read when the request arrives, so a test can change it after the server has
                // started.
                response.status = postStatus.load();
            });
        server->server().start();
        kerrow::Environment::setCurrent(
            std::make_shared<const kerrow::Environment>("Test", *orbis::URL::parse(server->baseURL()), key));
        // The kit is shared by the whole process, so cleanUp() has to take this delegate out again
        // before the next test.
        linkprobekit::LinkprobeKit::shared().delegate = host;
    }
    void cleanUp() {
        server.reset();  // its threads end before the answers they read go
        // A suite still running (held tests) and its test hold each other; a cancel unlinks them.
        if (handler && handler->testSuite()) handler->testSuite()->cancel();
        // Dropped while the Environment, managed device and clock of the case are still installed;
        // the lines below take those away.
        handler.reset();
        linkprobekit::LinkprobeKit::shared().delegate = nullptr;
        kerrow::Environment::setCurrent(nullptr);
        // An empty optional, unlike the nullptr that the "no daemon" case passes to say that there
        // is no managed device.
        exhibra::EXBManagedDevice::setSharedInstance(std::nullopt);
        orbis::Clock::setCurrent(nullptr);
        orbis::UserDefaults::standard().resetForTests();
    }

    // Rewrites the whole file the managed device was built on. Without a store ID the key is left
    // out altogether, rather than written with an empty text.
    void provision(bool enrolled, std::optional<std::string> storeID) {
        std::string entries = std::string("<key>enrolled</key>") + (enrolled ? "<true/>" : "<false/>");
        if (storeID) entries += "<key>storeID</key><string>" + *storeID + "</string>";
        vitrine::testing::writeFile(
            dir / "exhibd.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + entries + "</dict></plist>");
    }

    // Answers are used up in the order they were queued, one per ask. A test whose handler asks
    // again after a run must queue both beforehand.
    void answer(int status, std::string body) {
        std::lock_guard lock(mutex);
        answers.emplace_back(status, std::move(body));
    }

    std::shared_ptr<AutoLinkprobeHandler> makeHandler(bool connectionKnown = true) {
        AutoLinkprobeHandler::Parts parts;
        if (connectionKnown) {
            // Returns whatever the member holds at the moment of the call, so a test replaces the
            // connection before the handler asks for it.
            parts.makeConnectionSource = [this] { return connection; };
        } else {
            parts.makeConnectionSource = [] { return nullptr; };
        }
        // Each test built adds one entry to both lists, so made[i] names tests[i]. holdTests is
        // read here, when a test is built, and changing it later leaves existing tests as they
        // are.
        parts.makeTest = [this](AutomatedTestKind kind, const linkprobekit::TestSuiteOptions&, std::size_t) {
            made.push_back(kindName(kind));
            auto test = std::make_shared<FakeTest>(kindName(kind), holdTests);
            tests.push_back(test);
            return test;
        };
        handler = AutoLinkprobeHandler::make(std::move(parts));
        handler->setDelegate(observer);
        return handler;
    }

    std::vector<vitrine::testing::ArrivedRequest> arrivedAt(const std::string& path) const {
        std::vector<vitrine::testing::ArrivedRequest> found;
        for (auto& request : server->server().arrived())
            if (request.path == path) found.push_back(request);
        return found;
    }

    // Reads the stored text itself and not the enum, since texts with a status such as "Error:
    // 500" have no enum value. Empty when nothing has been stored.
    std::optional<std::string> outcome() const {
        return orbis::UserDefaults::standard().string(schedule::lastAutomatedCheckResponseKey);
    }

    // Asks and waits for the delegate to hear the answer.
    void askAndWait(bool manual = false) {
        // Counts from the present number of calls, so earlier notices are not mistaken for this
        // answer. If the wait times out, the assertion leaves this helper but not the calling
        // test, whose later checks then run on old state.
        const int before = observer->calls;
        handler->performLinkprobeRequest(manual);
        ASSERT_TRUE(spinUntil([&] { return observer->calls > before; }));
    }

    vitrine::testing::TemporaryDirectory dir;
    std::shared_ptr<orbis::ManualClock> clock;
    std::mutex mutex;
    std::deque<std::pair<int, std::string>> answers;
    std::atomic<int> postStatus{201};
    std::unique_ptr<vitrine::testing::SignatureCheckingServer> server;  // after what its routes read
    // Not renewed by reset(). A case that needs another kind, or a source without earlier changes,
    // has to assign a new one.
    std::shared_ptr<FakeConnection> connection = std::make_shared<FakeConnection>(NetworkStatusWiFi);
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
    bool holdTests = false;
    std::vector<std::string> made;
    std::vector<std::shared_ptr<FakeTest>> tests;
    // Declared last and so destroyed first, before the members that its factories reach through
    // the captured fixture.
    std::shared_ptr<AutoLinkprobeHandler> handler;
};

TEST(AutomatedCheckResponseType, RawValuesRoundTripExactly) {
    for (auto type :
         {AutomatedCheckResponseType::none, AutomatedCheckResponseType::wait, AutomatedCheckResponseType::run,
          AutomatedCheckResponseType::testsAlreadyRunning, AutomatedCheckResponseType::deviceUnenrolled,
          AutomatedCheckResponseType::deviceInfoMissing, AutomatedCheckResponseType::error})
        EXPECT_EQ(automatedCheckResponseType(rawValue(type)), type) << rawValue(type);
    EXPECT_EQ(rawValue(AutomatedCheckResponseType::testsAlreadyRunning), "Tests Already Running");
    // The match is exact: another case of letters gives no type, and neither does an error text
    // that carries its status.
    EXPECT_FALSE(automatedCheckResponseType("wait"));
    EXPECT_FALSE(automatedCheckResponseType("Error: 500"));
}

TEST_F(AutoLinkprobeHandlerTest, DateReadersAnswerOnlyDates) {
    auto& defaults = orbis::UserDefaults::standard();
    EXPECT_FALSE(schedule::nextLinkprobeDate(defaults));
    defaults.set(schedule::nextLinkprobeDateKey, bedrock::Date{5});
    // A text where a date belongs. The reader must answer with nothing, as it does for a key that
    // was never set.
    defaults.set(schedule::lastNetworkRequestCheckKey, "yesterday");
    defaults.set(schedule::lastTestPerformedKey, bedrock::Date{7});
    EXPECT_EQ(schedule::nextLinkprobeDate(defaults), bedrock::Date{5});
    EXPECT_FALSE(schedule::lastNetworkRequestCheckDate(defaults));
    EXPECT_EQ(schedule::lastTestPerformedDate(defaults), bedrock::Date{7});
}

TEST_F(AutoLinkprobeHandlerTest, EarlyOutcomesStoreTheirTextAndSendNothing) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        bool manual;
        const char* outcome;
    };
    const Case cases[] = {
        {"no daemon", [] { exhibra::EXBManagedDevice::setSharedInstance(nullptr); }, true, "Device Not Enrolled"},
        {"not enrolled", [this] { provision(false, "R001"); }, false, "Device Not Enrolled"},
        {"no store", [this] { provision(true, std::nullopt); }, false, "Device Info Missing"},
        {"no serial",
         [] {
             kerrow::DeviceInfo device;
             device.model = "x86_64";
             kerrow::DeviceInfo::setRealDevice(device);
         },
         false, "Device Info Missing"},
        {"next check ahead",
         [this] {
             orbis::UserDefaults::standard().set(schedule::nextLinkprobeDateKey, clock->now().addingTimeInterval(1));
         },
         false, "Wait"},
    };
    // Taken once, before the loop, because reset() leaves the log alone. Two of the rows, "no
    // store" and "no serial", are expected to add an entry each.
    const std::size_t missingBefore = logged("Could not find serial number or store ID").size();
    for (const auto& c : cases) {
        reset();
        makeHandler();
        // Runs after the handler exists, so these rows also show that enrolment, store, serial
        // number and date are looked up when a request is made and not kept from construction.
        c.setUp();
        // The outcome is checked straight after the call without running the loop: these early
        // outcomes are stored, and the delegate told, before the request returns. The "no daemon"
        // row asks manually, which does not get past the enrolment check.
        handler->performLinkprobeRequest(c.manual);
        EXPECT_EQ(outcome(), c.outcome) << c.name;
        EXPECT_EQ(observer->calls, 1) << c.name;
        EXPECT_EQ(handler->hasNextCheckTimer(), std::string(c.outcome) == "Wait") << c.name;
        // Gives a request sent by mistake a tenth of a second to arrive before the count is
        // checked.
        spinUntil([] { return false; }, 0.1);
        EXPECT_EQ(server->server().requestCount(), 0) << c.name;
        cleanUp();
    }

    auto missing = logged("Could not find serial number or store ID");
    ASSERT_EQ(missing.size(), missingBefore + 2);
    // The index missingBefore is the first entry added by this test, from the row without a store;
    // the next one comes from the row without a serial number.
    EXPECT_EQ(*missing[missingBefore].userInfo->find("Store ID")->asText(), "nil");
    EXPECT_EQ(*missing[missingBefore].userInfo->find("Serial Number")->asText(), "SN 1");
    EXPECT_EQ(*missing[missingBefore + 1].userInfo->find("Serial Number")->asText(), "nil");
    auto waiting = logged("Automated tests waiting for scheduled check");
    ASSERT_FALSE(waiting.empty());
    EXPECT_EQ(waiting.back().userInfo->find("waitTime")->asInteger(), 1);
}

TEST_F(AutoLinkprobeHandlerTest, ScheduledWaitFiresOnTheClockAndAManualRequestSkipsIt) {
    makeHandler();
    auto& defaults = orbis::UserDefaults::standard();
    defaults.set(schedule::nextLinkprobeDateKey, clock->now().addingTimeInterval(30));
    handler->performLinkprobeRequest(false);
    EXPECT_EQ(outcome(), "Wait");

    // The timer reports on its own queue; the handler asks from the main queue.
    answer(200, R"({"runTest": false, "waitTime": 3600})");
    clock->advance(orbis::Seconds(30));  // the stored date is now exactly due
    // The request arrives before its answer is handled, so the stored date needs a wait of its
    // own. That date is 3600 seconds from the advanced clock, not from the start of the test.
    ASSERT_TRUE(spinUntil([&] { return arrivedAt(kAskPath).size() == 1; }));
    ASSERT_TRUE(
        spinUntil([&] { return schedule::nextLinkprobeDate(defaults) == clock->now().addingTimeInterval(3600); }));

    // The date is still 3600 seconds away, so an automatic request would end in "Wait" without
    // asking. No answer is queued any more, so the service gives its default one.
    handler->performLinkprobeRequest(true);  // ahead of the date, asked by hand
    ASSERT_TRUE(spinUntil([&] { return arrivedAt(kAskPath).size() == 2; }));
    EXPECT_EQ(server->verified(), std::vector<bool>(2, true));
}

TEST_F(AutoLinkprobeHandlerTest, WaitAnswersStoreTheDateAndAreBounded) {
    struct Case {
        long long given;
        double used;
        bool logged;
    };
    // 3600 is used as given. Both -5 and 0 are raised to the minimum and the huge value is cut to
    // the maximum, and each of those three adds one log entry.
    const Case cases[] = {{3600, 3600, false},
                          {-5, AutoLinkprobeHandler::minimumWaitTime, true},
                          {0, AutoLinkprobeHandler::minimumWaitTime, true},
                          {1000000000000LL, AutoLinkprobeHandler::maximumWaitTime, true}};
    makeHandler();
    auto& defaults = orbis::UserDefaults::standard();
    // A marker that must survive all the rows: answers that only say wait must not count as a test
    // performed.
    defaults.set(schedule::lastTestPerformedKey, bedrock::Date{1});
    for (const auto& c : cases) {
        answer(200, R"({"runTest": false, "waitTime": )" + std::to_string(c.given) + "}");
        const std::size_t before = logged("Wait time from the service is out of bounds").size();
        // Asked manually because each row leaves a date ahead of the clock, which would stop an
        // automatic request in the next row before it reached the service.
        askAndWait(true);
        EXPECT_EQ(outcome(), "Wait") << c.given;
        EXPECT_EQ(schedule::lastNetworkRequestCheckDate(defaults), clock->now());
        EXPECT_EQ(schedule::nextLinkprobeDate(defaults), clock->now().addingTimeInterval(c.used)) << c.given;
        EXPECT_TRUE(handler->hasNextCheckTimer());
        EXPECT_EQ(logged("Wait time from the service is out of bounds").size(), before + (c.logged ? 1 : 0)) << c.given;
    }
    EXPECT_EQ(schedule::lastTestPerformedDate(defaults), bedrock::Date{1});

    // Only the last timer asks again: replaced ones are stopped.
    const std::size_t asked = arrivedAt(kAskPath).size();
    // The last row used the maximum, so this step makes its timer due, and those of the earlier,
    // shorter waits too if any were left. One more request therefore shows that the others are
    // gone.
    clock->advance(orbis::Seconds(AutoLinkprobeHandler::maximumWaitTime));
    ASSERT_TRUE(spinUntil([&] { return arrivedAt(kAskPath).size() == asked + 1; }));
    spinUntil([] { return false; }, 0.2);
    EXPECT_EQ(arrivedAt(kAskPath).size(), asked + 1);
}

TEST_F(AutoLinkprobeHandlerTest, ServiceErrorsAndEmptyAnswersChangeNothingButTheCheckDate) {
    makeHandler();
    auto& defaults = orbis::UserDefaults::standard();
    // A valid wait first, so there is a stored date that the failing answers below could wrongly
    // change.
    answer(200, R"({"runTest": false, "waitTime": 600})");
    askAndWait(true);
    const auto next = schedule::nextLinkprobeDate(defaults);
    const std::size_t errorsBefore = logged("Encountered error when asking to perform").size();

    struct Case {
        int status;
        const char* body;
        const char* outcome;
    };
    const Case cases[] = {{500, "{}", "Error: 500"},
                          {404, "", "Error: 404"},
                          {200, "not json", "Error: 200"},                // undecodable: an error with its status
                          {200, R"({"runTest": false})", "Error: 200"}};  // neither run nor wait: outcome kept
    for (const auto& c : cases) {
        // Moves the clock so that the check date differs in every row and an old one cannot pass.
        // Four seconds in all stay well short of the 600 at which the timer would ask again.
        clock->advance(orbis::Seconds(1));
        answer(c.status, c.body);
        askAndWait(true);
        EXPECT_EQ(outcome(), c.outcome) << c.body;
        EXPECT_EQ(schedule::lastNetworkRequestCheckDate(defaults), clock->now()) << c.body;
        EXPECT_EQ(schedule::nextLinkprobeDate(defaults), next) << c.body;
        EXPECT_FALSE(handler->networkToken());
        EXPECT_EQ(handler->testSuite(), nullptr);
    }
    // Four rows but three errors: the last answer decodes properly, logs nothing, and leaves
    // "Error: 200" from the row before in place.
    EXPECT_EQ(logged("Encountered error when asking to perform automated LinkprobeRequest.").size(), errorsBefore + 3);
}

TEST_F(AutoLinkprobeHandlerTest, RunsTheSuiteForTheConnectionAndSubmitsWithTheToken) {
    for (NetworkStatus kind : {NetworkStatusWiFi, NetworkStatusCellular}) {
        SCOPED_TRACE(kind == NetworkStatusWiFi ? "Wi-Fi" : "cellular");
        reset();
        connection = std::make_shared<FakeConnection>(kind);
        makeHandler();
        answer(200, R"({"runTest": true, "waitTime": 60, "token": "tok-12345"})");
        answer(200, R"({"runTest": false, "waitTime": 7200})");  // the ask after the submission

        handler->performLinkprobeRequest(false);
        // Two notices are expected, one for the run answer and one for the wait answer that
        // follows the submission. Waiting for the second request alone could end before its answer
        // was handled.
        ASSERT_TRUE(spinUntil([&] { return arrivedAt(kAskPath).size() == 2 && observer->calls == 2; }));
        EXPECT_EQ(made, expectedOrder(kind == NetworkStatusWiFi));
        std::vector<std::string> kinds;  // one entry per run of a kind, TCP left out (no hosts configured here)
        // Collapses neighbours of the same name, so speed, speed, latency becomes speed, latency.
        // A kind that came back later would appear twice and fail the comparison.
        for (const auto& name : made)
            if (name != "tcp" && (kinds.empty() || kinds.back() != name)) kinds.push_back(name);
        const std::vector<std::string> wifiKinds{"speed", "latency", "wifi", "dualband", "olvane"};
        const std::vector<std::string> cellularKinds{"speed", "latency", "cellular"};
        EXPECT_EQ(kinds, kind == NetworkStatusWiFi ? wifiKinds : cellularKinds);
        EXPECT_EQ(handler->testConnectionType(), kind);
        // The token and the connection kind are still readable after the run has ended.
        EXPECT_EQ(handler->networkToken(), "tok-12345");
        EXPECT_EQ(host->events, (std::vector<std::string>{"start", "finish"}));

        auto submitted = arrivedAt(kSubmitPath);
        ASSERT_EQ(submitted.size(), 1u);
        auto body = bedrock::json::parse(bedrock::Data(submitted[0].body.begin(), submitted[0].body.end()));
        EXPECT_EQ(*body.asDictionary()->find("token")->asText(), "tok-12345");
        EXPECT_EQ(*body.asDictionary()->find("resultType")->asText(), "automated");  // the stored run
        EXPECT_TRUE(body.asDictionary()->find("date"));
        for (bool signedWithKey : server->verified()) EXPECT_TRUE(signedWithKey);

        auto& defaults = orbis::UserDefaults::standard();
        EXPECT_EQ(outcome(), "Wait");  // the ask after the run
        EXPECT_EQ(schedule::lastTestPerformedDate(defaults), clock->now());
        // The later answer decides: 7200 seconds replaces the 60 that came along with the run.
        EXPECT_EQ(schedule::nextLinkprobeDate(defaults), clock->now().addingTimeInterval(7200));

        // The run is over: its connection is no longer watched.
        EXPECT_FALSE(handler->isObservingConnection());
        EXPECT_FALSE(connection->notifying());
        cleanUp();
    }
}

TEST_F(AutoLinkprobeHandlerTest, RunningSuiteIgnoresRequestsAndConnectionChangesRestartIt) {
    // Set before the suite is built, so its first test never reports and the suite is still
    // running for every step below.
    holdTests = true;
    makeHandler();
    answer(200, R"({"runTest": true, "token": "tok-9"})");
    askAndWait(false);
    ASSERT_TRUE(handler->testSuite() && handler->testSuite()->running());
    auto firstSuite = handler->testSuite();
    // Marks where the first suite ends in the list, so the tests made after the restart can be
    // compared on their own.
    const std::size_t firstTests = made.size();

    // Even a manual request does not interrupt a running suite; the outcome is there as soon as
    // the call returns.
    handler->performLinkprobeRequest(true);
    EXPECT_EQ(outcome(), "Tests Already Running");

    connection->change(NetworkStatusUnreachable);  // only logged
    ASSERT_TRUE(spinUntil([] { return !logged("Network became unreachable").empty(); }));
    EXPECT_EQ(handler->testSuite(), firstSuite);

    connection->change(NetworkStatusCellular);
    // The replacement shows as a different suite object. The pointer held in firstSuite keeps the
    // old one alive, so a new suite cannot end up at the same address and look unchanged.
    ASSERT_TRUE(spinUntil([&] { return handler->testSuite() != firstSuite; }));
    EXPECT_TRUE(tests[0]->cancelled());
    EXPECT_EQ(std::vector<std::string>(made.begin() + firstTests, made.end()), expectedOrder(false));
    EXPECT_EQ(handler->testConnectionType(), NetworkStatusCellular);
    EXPECT_EQ(arrivedAt(kAskPath).size(), 1u);  // the same token, not asked again
    EXPECT_TRUE(handler->isObservingConnection());
}

TEST_F(AutoLinkprobeHandlerTest, UnknownConnectionKindStartsNoSuite) {
    makeHandler(false);
    answer(200, R"({"runTest": true, "token": "tok-1"})");
    askAndWait(false);
    // The outcome records what the service answered, not whether a suite could be started.
    EXPECT_EQ(outcome(), "Run");
    EXPECT_EQ(handler->testSuite(), nullptr);
    EXPECT_FALSE(handler->isObservingConnection());
    EXPECT_TRUE(host->events.empty());
    EXPECT_FALSE(logged("Unable to determine the connection kind").empty());
}

TEST_F(AutoLinkprobeHandlerTest, BackgroundCancelTellsTheServiceOnceWithTheToken) {
    struct Case {
        const char* name;
        const char* answer;  // null: no run
        int abortStatus;
        std::size_t aborts;
        const char* log;
    };
    // The number of aborts depends on having a token: without a run or without a token nothing is
    // sent. A failing service still gets one request, with no second try.
    const Case cases[] = {
        {"no run", nullptr, 201, 0, nullptr},
        {"token", R"({"runTest": true, "token": "tok-abcdef"})", 201, 1,
         "Successfully cancelled automated network check in background"},
        {"service fails", R"({"runTest": true, "token": "tok-abcdef"})", 500, 1,
         "Encountered error while trying to cancel automated network check."},
        {"no token", R"({"runTest": true})", 201, 0, "Unable to cancel the automated network tests"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // Both this and the POST status must follow reset(), which puts them back to their
        // defaults.
        holdTests = true;
        postStatus = c.abortStatus;
        makeHandler();
        if (c.answer) {
            answer(200, c.answer);
            askAndWait(false);
            ASSERT_TRUE(handler->testSuite()->running());
        }
        const std::size_t logsBefore = c.log ? logged(c.log).size() : 0;
        std::atomic<int> completions{0};
        // The join only waits for the call to return; the completion may come later, hence the
        // wait on the counter. It is atomic because no particular thread is assumed for the
        // completion.
        std::thread([&] { handler->cancelTestsInBackground([&] { ++completions; }); }).join();  // as the shell does
        ASSERT_TRUE(spinUntil([&] { return completions == 1; }));
        // The wait above ends at the first completion, so this pause leaves room for a second one,
        // or another abort request, to be noticed.
        spinUntil([] { return false; }, 0.1);
        EXPECT_EQ(completions, 1);
        auto aborts = arrivedAt(kAbortPath);
        ASSERT_EQ(aborts.size(), c.aborts);
        if (!aborts.empty()) {
            auto body = bedrock::json::parse(aborts[0].body);
            EXPECT_EQ(*body.asDictionary()->find("token")->asText(), "tok-abcdef");
        }
        if (c.log) {
            auto entries = logged(c.log);
            ASSERT_EQ(entries.size(), logsBefore + 1);
            // The entry may have no details, or details without a token; the check applies when
            // one is present.
            if (auto* info = entries.back().userInfo ? entries.back().userInfo->find("token") : nullptr) {
                EXPECT_EQ(info->asText()->find("abcdef"), std::string::npos);  // never the whole token
            }
        }
        if (c.answer) {
            // The tests are stopped in each row that had a run, also when the service refuses the
            // abort or there was no token to send.
            EXPECT_TRUE(tests[0]->cancelled());
        }
        EXPECT_FALSE(handler->isObservingConnection());
        cleanUp();
    }
}

}  // namespace

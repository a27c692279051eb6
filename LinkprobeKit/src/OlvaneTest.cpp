/*
 * Looks for an HTTP service on the local network and reports whether one turned up before the
 * time-out. A run ends by a find, a search failure or the timer, which can come from different
 * threads; each goes through finishTest, where the first one clears running_ and the others
 * return. The mutex guards the state, and the completion handler is called after it is released.
 * Objects have to be created through make, which connects the browser to the test.
 */
#include "LinkprobeKit/OlvaneTest.hpp"

#include "Bedrock/DispatchTimer.hpp"
#include "LinkprobeKit/ResultsStoring.hpp"

namespace linkprobekit {

std::string OlvaneTest::OlvaneError::message() const {
    switch (errorCase()) {
        case Case::alreadyRunning:
            return "alreadyRunning";
        case Case::generic:
            return "generic";
    }
    return {};
}

void OlvaneTest::Result::saveResult(NetworkTestResult& sourceResult) const {
    // A failed run says nothing about the network, so nothing is stored. A run without a find is
    // stored, as false.
    if (kind == Kind::failed) return;
    auto store = ResultsStoring::shared();
    if (!store) return;
    store->insertOlvaneTest(sourceResult, {kind == Kind::deviceFound});
    store->save();
}

std::shared_ptr<OlvaneTest> OlvaneTest::make(const OlvaneTestOptions& options) {
    auto test = std::make_shared<OlvaneTest>(options);
    // Done here and not in the constructor, because shared_from_this works only once a shared_ptr
    // owns the object.
    test->browser_->setDelegate(std::static_pointer_cast<OlvaneTest>(test->shared_from_this()));
    return test;
}

OlvaneTest::OlvaneTest(const OlvaneTestOptions& options)
    : timeout_(options.timeout), browser_(orbis::NetServiceBrowser::make()) {}

OlvaneTest::~OlvaneTest() {
    if (timer_) timer_->suspend();
    browser_->stop();
}

void OlvaneTest::start(CompletionHandler completionHandler) {
    std::unique_lock lock(mutex_);
    if (running_) {
        lock.unlock();
        // The refused start is answered through its own handler; the run in progress and its
        // handler are left alone.
        if (completionHandler) completionHandler(*this, Result::failed(OlvaneError(OlvaneErrorCase::alreadyRunning)));
        return;
    }
    running_ = true;
    completed_ = false;
    didFindService_ = false;
    completionHandler_ = std::move(completionHandler);
    // The timer belongs to the test, so its closure holds a weak pointer; a strong one would keep
    // the two alive through each other.
    std::weak_ptr<OlvaneTest> weak = std::static_pointer_cast<OlvaneTest>(shared_from_this());
    if (timer_) timer_->suspend();
    timer_ = std::make_unique<bedrock::DispatchTimer>(orbis::Seconds(timeout_), false, [weak](bedrock::DispatchTimer&) {
        if (auto self = weak.lock()) self->timedOut();
    });
    auto browser = browser_;
    // The search begins without the lock, so a browser callback that comes straight away can take
    // it.
    lock.unlock();
    browser->searchForServices("_http._tcp", "");
}

void OlvaneTest::timedOut() {
    {
        std::lock_guard lock(mutex_);
        // If a service has been found, the run is left for that callback to finish.
        if (!running_ || completed_ || didFindService_) return;
    }
    finishTest();
}

// The service is not examined: the first one reported is enough to end the run.
void OlvaneTest::didFindService(orbis::NetServiceBrowser&, const orbis::NetService&, bool) {
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;  // a late find of a finished or cancelled run
        didFindService_ = true;
    }
    finishTest();
}

void OlvaneTest::didNotSearch(orbis::NetServiceBrowser&, const bedrock::Dictionary&) {
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        error_ = OlvaneError(OlvaneErrorCase::generic);
    }
    finishTest();
}

void OlvaneTest::finishTest() {
    CompletionHandler handler;
    std::optional<Result> result;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;  // the time-out and a find racing: the first ends the run
        running_ = false;
        completed_ = true;
        browser_->stop();
        if (timer_) timer_->suspend();
        if (error_) {
            result = Result::failed(error_);
        } else if (didFindService_) {
            result = Result::deviceFound();
        } else {
            result = Result::noDevicesFound();
        }
        // Copied under the lock and called after it, so the handler can use the getters or start
        // the test again.
        handler = completionHandler_;
    }
    if (handler) handler(*this, *result);
}

// Ends the run silently: the completion handler is not called. With running_ cleared, a late timer
// or browser callback has no effect.
void OlvaneTest::cancel() {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
    browser_->stop();
    if (timer_) timer_->suspend();
}

bool OlvaneTest::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}
bool OlvaneTest::completed() const {
    std::lock_guard lock(mutex_);
    return completed_;
}
std::shared_ptr<NetworkTestDelegate> OlvaneTest::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}
void OlvaneTest::setDelegate(std::shared_ptr<NetworkTestDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

}  // namespace linkprobekit

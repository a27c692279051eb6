#pragma once
// The protocol every network test adopts, the protocol a test reports to, and
// the result protocols.
//
// A test is shared (std::shared_ptr) and started with a completion handler
// that it calls at most once per run with itself and its result (std::any
// holding the test's own result type). While it runs it may report progress
// and trials to its delegate. Each run ends with exactly one report: through
// the completion handler, or, where the test says so, straight to the
// delegate's testFinished().
//
// Threading: each test reports on its own serial executor (its Part names
// which); receivers that touch screens hop to the main queue themselves.

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "Bedrock/ErrorRef.hpp"

namespace linkprobekit {

class NetworkTestable;
class NetworkTestResult;

class NetworkTestDelegate {
public:
    virtual ~NetworkTestDelegate() = default;
    virtual void testFinished(NetworkTestable& test, const std::any& result) = 0;
    virtual void testUpdated(NetworkTestable& test, double progress) = 0;
    virtual void testStartedNewTrial(NetworkTestable& test, int trial) = 0;
};

class NetworkTestable : public std::enable_shared_from_this<NetworkTestable> {
public:
    using CompletionHandler = std::function<void(NetworkTestable& test, const std::any& result)>;

    virtual ~NetworkTestable() = default;

    virtual bool running() const = 0;
    virtual bool completed() const = 0;
    virtual double timeout() const = 0;
    // Held strongly; the suite clears it when the test has finished.
    virtual std::shared_ptr<NetworkTestDelegate> delegate() const = 0;
    virtual void setDelegate(std::shared_ptr<NetworkTestDelegate> delegate) = 0;

    virtual void start(CompletionHandler completionHandler) = 0;
    virtual void cancel() = 0;

    // Starts with a handler that passes the end to the delegate the test has
    // when it reports (none: nothing happens). A test that tells its
    // delegate directly overrides it, so the end is heard once.
    virtual void start();

    // A handler that forwards (test, result) to the delegate the test has
    // at that moment.
    static CompletionHandler forwardingToDelegate();
};

// A test that also tells whether it passed.
class PassableNetworkTest : public NetworkTestable {
public:
    virtual bool success() const = 0;
};

// A result that writes itself below a stored check run. It does not save the
// store; the caller saves once after all results.
class SavableNetworkTestResult {
public:
    virtual ~SavableNetworkTestResult() = default;
    virtual void saveResult(NetworkTestResult& sourceResult) const = 0;
};

// pass with a value, or fail with an error. No test produces it.
template <class T>
class PassFailNetworkTestResult {
public:
    static PassFailNetworkTestResult pass(T value) { return PassFailNetworkTestResult(std::move(value)); }
    static PassFailNetworkTestResult fail(bedrock::ErrorRef error) {
        return PassFailNetworkTestResult(std::move(error));
    }
    bool isPass() const { return value_.index() == 0; }
    const T* value() const { return std::get_if<T>(&value_); }
    bedrock::ErrorRef error() const { return isPass() ? bedrock::ErrorRef() : std::get<1>(value_); }

private:
    explicit PassFailNetworkTestResult(T value) : value_(std::move(value)) {}
    explicit PassFailNetworkTestResult(bedrock::ErrorRef error) : value_(std::move(error)) {}
    std::variant<T, bedrock::ErrorRef> value_;
};

// The SavableNetworkTestResult inside a result value, when its type is one
// of the library's savable results.
const SavableNetworkTestResult* savableResult(const std::any& result);

}  // namespace linkprobekit

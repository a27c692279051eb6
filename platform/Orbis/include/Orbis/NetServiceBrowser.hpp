#pragma once
// Zero-configuration service browsing: finds services of one type (for
// example "_http._tcp") announced by multicast DNS.
//
// Backed by the Avahi daemon (over the system bus), on the main run loop. The
// delegate's callbacks run on the main thread; searchForServices() and stop()
// may be called on any thread (they hop to the main queue, in call order).
// When the daemon is absent or cannot browse, or Avahi's client libraries
// cannot be loaded, the delegate hears didNotSearch() once. After stop()
// returns on the main thread, or after a stop() posted from elsewhere has
// run, nothing more is reported for that search. The delegate is held weakly.

#include <memory>
#include <string>

#include "BedrockValue/Value.hpp"

namespace orbis {

class NetServiceBrowser;

struct NetService {
    std::string name;
    std::string type;
    std::string domain;
    int interfaceIndex = 0;
};

class NetServiceBrowserDelegate {
public:
    virtual ~NetServiceBrowserDelegate() = default;
    virtual void didFindService(NetServiceBrowser& browser, const NetService& service, bool moreComing) = 0;
    // errorInfo: "errorCode" (integer) and "errorDescription" (text).
    virtual void didNotSearch(NetServiceBrowser& browser, const bedrock::Dictionary& errorInfo) = 0;
};

class NetServiceBrowser : public std::enable_shared_from_this<NetServiceBrowser> {
public:
    static std::shared_ptr<NetServiceBrowser> make();
    ~NetServiceBrowser();
    NetServiceBrowser(const NetServiceBrowser&) = delete;
    NetServiceBrowser& operator=(const NetServiceBrowser&) = delete;

    void setDelegate(std::weak_ptr<NetServiceBrowserDelegate> delegate);
    // `domain` "": the default browsing domains. Replaces a running search.
    void searchForServices(const std::string& type, const std::string& domain);
    void stop();

    struct State;

private:
    NetServiceBrowser();
    std::shared_ptr<State> state_;
};

}  // namespace orbis

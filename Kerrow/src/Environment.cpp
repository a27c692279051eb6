#include "Kerrow/Environment.hpp"

#include <mutex>

namespace kerrow {
namespace {

// A deployment setting; environments name the real hosts.
constexpr const char* builtInBaseURL = "https://devices.kelda.example";

struct CurrentEnvironment {
    std::mutex mutex;
    std::shared_ptr<const Environment> environment;
};

CurrentEnvironment& currentEnvironment() {
    static auto* state = new CurrentEnvironment();
    return *state;
}

}  // namespace

std::shared_ptr<const Environment> Environment::current() {
    std::lock_guard lock(currentEnvironment().mutex);
    return currentEnvironment().environment;
}

void Environment::setCurrent(std::shared_ptr<const Environment> environment) {
    std::lock_guard lock(currentEnvironment().mutex);
    currentEnvironment().environment = std::move(environment);
}

orbis::URL Environment::defaultBaseURL() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const orbis::URL& url = *new orbis::URL(*orbis::URL::parse(builtInBaseURL));
    return url;
}

}  // namespace kerrow

#include "Chronicle/ErrorLoggable.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <system_error>

#include "Orbis/Error.hpp"

namespace chronicle {
namespace {

void addLoggableMembers(bedrock::Dictionary& info, const ErrorLoggable& loggable, const char* what) {
    info.set("domain", loggable.errorDomain());
    info.set("code", static_cast<long long>(loggable.errorCode()));
    std::string logMessage = loggable.logMessage();
    if (what == nullptr || logMessage != what) info.set("logMessage", std::move(logMessage));
    if (auto extra = loggable.additionalLogInfo()) info.set("additionalLogInfo", std::move(*extra));
}

}  // namespace

std::string demangledTypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

std::string ErrorLoggable::logMessage() const {
    if (auto* exception = dynamic_cast<const std::exception*>(this)) return exception->what();
    return demangledTypeName(typeid(*this));
}

std::string ErrorLoggable::errorDomain() const {
    return demangledTypeName(typeid(*this));
}

bedrock::Dictionary createLogInfoDictionary(const std::exception& error) {
    bedrock::Dictionary info;
    info.set("type", demangledTypeName(typeid(error)));
    const char* what = error.what();
    info.set("message", what ? what : "");
    if (auto* loggable = dynamic_cast<const ErrorLoggable*>(&error)) {
        addLoggableMembers(info, *loggable, what);
    } else if (auto* platform = dynamic_cast<const orbis::Error*>(&error)) {
        info.set("domain", platform->domain());
        info.set("code", static_cast<long long>(platform->code()));
    } else if (auto* system = dynamic_cast<const std::system_error*>(&error)) {
        info.set("domain", system->code().category().name());
        info.set("code", system->code().value());
    }
    return info;
}

bedrock::Dictionary createLogInfoDictionary(const ErrorLoggable& error) {
    if (auto* exception = dynamic_cast<const std::exception*>(&error)) return createLogInfoDictionary(*exception);
    bedrock::Dictionary info;
    info.set("type", demangledTypeName(typeid(error)));
    addLoggableMembers(info, error, nullptr);
    return info;
}

}  // namespace chronicle

/*
 * Holds the kit's shared object, its resource bundle, its settings from the host app and its text
 * formatting. bundle() finds the bundle on first use and keeps it in a slot guarded by
 * bundleMutex; setBundle() can replace it, and localizedString() looks texts up in it. The format
 * functions each fill one placeholder through substituteArgument().
 */
#include "LinkprobeKit/LinkprobeKit.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "LinkprobeKit/Logger.hpp"

namespace linkprobekit {

namespace {

std::mutex bundleMutex;
// Returns the slot without locking, so callers must hold bundleMutex while they use the reference.
std::optional<orbis::Bundle>& bundleSlot() {
    // Never destroyed: worker threads may still use it while the process exits.
    static auto& bundle = *new std::optional<orbis::Bundle>;
    return bundle;
}

std::optional<std::string> hostSetting(std::string_view key) {
    // A fresh read of the Info.plist, so a changed file is seen.
    const orbis::Bundle host(orbis::Bundle::main().path());
    const bedrock::Value* value = host.object(key);
    // Returns a copy, as host ends with this function. A missing key or a value that is not text
    // gives nullopt.
    if (value && value->asText()) return *value->asText();
    return std::nullopt;
}

enum class ArgumentKind { integer, text };

// Fills the first placeholder that fits kind and copies any other as it stands, so a mismatched
// format cannot read a wrong argument as printf would. For example, "%d of %d, 50%%" with 3
// becomes "3 of %d, 50%".
std::string substituteArgument(std::string_view format, ArgumentKind kind, const std::string& argument) {
    std::string out;
    bool filled = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        std::string_view rest = format.substr(i + 1);
        if (rest.starts_with("%")) {
            out += '%';
            ++i;
            continue;
        }
        std::size_t length = 0;
        bool matches = false;
        if (kind == ArgumentKind::integer) {
            for (std::string_view spec : {"lld", "ld", "d", "i", "1$lld", "1$ld", "1$d"})
                if (rest.starts_with(spec) && spec.size() > length) length = spec.size(), matches = true;
        } else {
            for (std::string_view spec : {"@", "s", "1$@", "1$s"})
                if (rest.starts_with(spec) && spec.size() > length) length = spec.size(), matches = true;
        }
        if (matches && !filled) {
            out += argument;
            filled = true;
            // Skips the specifier, and the loop's own step skips the percent sign. For "%lld" at
            // index 0, i becomes 3 and then 4.
            i += length;
        } else {
            out += '%';
        }
    }
    return out;
}

}  // namespace

LinkprobeKit& LinkprobeKit::shared() {
    // Never destroyed: worker threads may still use it while the process exits.
    static auto& instance = *new LinkprobeKit;
    return instance;
}

// Unless setBundle() has stored one, the bundle is found by the address of a function in this
// library. The caller gets a copy, so it needs no lock.
orbis::Bundle LinkprobeKit::bundle() {
    std::lock_guard lock(bundleMutex);
    if (!bundleSlot()) bundleSlot() = orbis::Bundle::containing(reinterpret_cast<const void*>(&LinkprobeKit::shared));
    return *bundleSlot();
}

void LinkprobeKit::setBundle(orbis::Bundle bundle) {
    std::lock_guard lock(bundleMutex);
    bundleSlot() = std::move(bundle);
}

// The second argument is ignored.
std::string LinkprobeKit::localizedString(std::string_view key, std::string_view) {
    return bundle().localizedString(key);
}

std::optional<std::string> LinkprobeKit::appID() const {
    return hostSetting("LPKit-AppID");
}

std::optional<std::string> LinkprobeKit::businessCategory() const {
    return hostSetting("LPKit-BusinessCategory");
}

// Looked up by identifier and kept apart from bundle(), so setBundle() has no effect here. A
// missing bundle ends the process.
const orbis::Bundle& linkprobeKitBundle() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const orbis::Bundle& bundle = *new orbis::Bundle([] {
        auto found = orbis::Bundle::withIdentifier(LinkprobeKit::bundleIdentifier);
        if (!found) {
            std::fprintf(stderr, "The bundle %s is missing.\n", std::string(LinkprobeKit::bundleIdentifier).c_str());
            std::abort();
        }
        return *found;
    }());
    return bundle;
}

std::string formatWithInteger(std::string_view format, long long value) {
    return substituteArgument(format, ArgumentKind::integer, std::to_string(value));
}

std::string formatWithText(std::string_view format, std::string_view value) {
    return substituteArgument(format, ArgumentKind::text, std::string(value));
}

}  // namespace linkprobekit

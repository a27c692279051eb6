/*
 * Launches applications by turning a checked identifier into the name of a desktop entry and
 * starting that entry through GIO. The workspace in use is made on first request and can be
 * replaced, both under one mutex.
 */
#include "Orbis/Apps/ApplicationWorkspace.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cctype>
#include <mutex>

namespace orbis::apps {

namespace {

class DesktopEntryWorkspace final : public ApplicationWorkspace {
public:
    bool openApplication(const std::string& identifier) override {
        if (!isValidIdentifier(identifier)) return false;
        const std::string entry = identifier + ".desktop";
        GDesktopAppInfo* info = g_desktop_app_info_new(entry.c_str());
        if (!info) return false;
        GError* error = nullptr;
        const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        if (error) g_error_free(error);
        g_object_unref(info);
        return launched;
    }
};

std::mutex mutex;
std::shared_ptr<ApplicationWorkspace> installed;

}  // namespace

bool ApplicationWorkspace::isValidIdentifier(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > 255) return false;
    int parts = 0;
    std::size_t start = 0;
    // The bound includes the size itself so that a trailing dot is caught: "org." has size 4, its
    // second part starts at 4 and is empty, so it fails. After a last part without a dot, start is
    // size + 1 and the loop ends.
    while (start <= identifier.size()) {
        const std::size_t end = std::min(identifier.find('.', start), identifier.size());
        const std::string_view part = identifier.substr(start, end - start);
        if (part.empty() || !std::isalpha(static_cast<unsigned char>(part.front()))) return false;
        for (char c : part) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
        }
        ++parts;
        start = end + 1;
    }
    return parts >= 2;
}

std::shared_ptr<ApplicationWorkspace> ApplicationWorkspace::shared() {
    std::lock_guard lock(mutex);
    // Setting a null workspace therefore brings the desktop-entry one back at the next call.
    if (!installed) installed = std::make_shared<DesktopEntryWorkspace>();
    return installed;
}

void ApplicationWorkspace::setShared(std::shared_ptr<ApplicationWorkspace> workspace) {
    std::lock_guard lock(mutex);
    installed = std::move(workspace);
}

}  // namespace orbis::apps

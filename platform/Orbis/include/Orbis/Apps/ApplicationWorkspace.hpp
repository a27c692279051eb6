#pragma once
// Opens another application by its identifier: the reverse-DNS name of its
// desktop entry ("com.example.Viewer" is com.example.Viewer.desktop), started
// through GIO, never through a shell. Identifiers are refused unless they are
// reverse-DNS: at least two dot-separated parts of letters, digits, '-' and
// '_', starting with a letter, 255 characters at most.
//
// Tests install their own with setShared(). Main thread.

#include <memory>
#include <string>
#include <string_view>

namespace orbis::apps {

class ApplicationWorkspace {
public:
    virtual ~ApplicationWorkspace() = default;
    // Whether it was started.
    virtual bool openApplication(const std::string& identifier) = 0;

    static bool isValidIdentifier(std::string_view identifier);

    // The installed workspace, else the desktop-entry one.
    static std::shared_ptr<ApplicationWorkspace> shared();
    static void setShared(std::shared_ptr<ApplicationWorkspace> workspace);
};

}  // namespace orbis::apps

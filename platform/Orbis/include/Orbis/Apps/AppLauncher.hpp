#pragma once
// The platform's launcher of other applications by URL: whether an installed
// application answers a URL's scheme, and opening a URL in it. Installed
// applications are known only through the schemes they answer.
//
// The default launcher on Linux knows no other application: it answers that
// no URL can be opened, and opening one reports failure. Tests and
// integrations install their own with setShared(). Safe to use from any
// thread.

#include <functional>
#include <memory>

#include "Orbis/URL.hpp"

namespace orbis::apps {

class AppLauncher {
public:
    using OpenCompletion = std::function<void(bool opened)>;

    virtual ~AppLauncher() = default;

    // Whether an installed application handles the URL's scheme.
    virtual bool canOpenURL(const URL& url) const = 0;
    // Opens the URL in the application that handles its scheme. The
    // completion runs once, on the main queue, with whether it was opened.
    virtual void open(const URL& url, OpenCompletion completion) = 0;

    // The process's launcher: the one installed last, else the default.
    static std::shared_ptr<AppLauncher> shared();
    // Installs a launcher; nullptr restores the default.
    static void setShared(std::shared_ptr<AppLauncher> launcher);
};

}  // namespace orbis::apps

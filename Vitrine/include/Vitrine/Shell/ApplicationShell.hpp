#pragma once
// The application's lifecycle handlers: start-up (window and root container),
// becoming active (catalog brightness, automated network check), resigning
// active (brightness back, debug mocks persisted) and entering the
// background (brightness back, a running check cancelled, then the process
// ends with status 0), plus the settings URL. Main thread only.

#include <memory>
#include <string>

#include "Orbis/UI/Touch.hpp"
#include "Orbis/URL.hpp"

namespace vitrine {

class AppDelegate;
class DemoContainerViewController;

class ApplicationShell {
public:
    explicit ApplicationShell(AppDelegate& delegate);

    // "Vitrine, Version: <short version>, Build: <build>" from the main
    // bundle, "N/A" for what is missing.
    static std::string versionLine();

    bool didFinishLaunching();
    void didBecomeActive();
    void willResignActive();
    // Ends the process through ProcessControl (status 0) once a running
    // network check is cancelled.
    void didEnterBackground();
    // Whether the URL is the settings URL "vitrine:settings" (scheme
    // "vitrine", path components exactly ["settings"]). Nothing else happens.
    static bool openURL(const orbis::URL& url);

    // Touches that reach the end of the responder chain: one that begins in
    // the status bar while the catalog app is on screen is forwarded to it
    // (the state notification "didTapStatusBar"). didFinishLaunching()
    // installs this as the application's handler.
    void touchesBegan(const orbis::ui::TouchSet& touches, const orbis::ui::Event& event);

    std::shared_ptr<DemoContainerViewController> rootContainer() const;

private:
    AppDelegate& delegate_;
    bool enteredBackground_ = false;
};

}  // namespace vitrine

#pragma once
// The real content manager behind the shell's ContentManaging, and the
// application delegate's side of it (ContentHost). Start-up installs them on
// a data root that holds provisioned content; the embedded demo plays
// everywhere else. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "Vitrine/Shell/Services.hpp"

namespace vitrine {

class AppDelegate;

// Whether the data root holds content to fetch: a Channel catalog
// ("ScreenSaver.plist" in the application-support folder) or a Retail
// "configURL" in the managed configuration's "RetailSettings".
bool hasProvisionedContent();

// The application delegate as the content manager sees it: its model
// identifier, the device's idiom, the interface orientation that matches the
// device's, and the delegate's screensaver settings.
class ApplicationContentHost final : public ContentHost {
public:
    explicit ApplicationContentHost(std::shared_ptr<AppDelegate> delegate);

    std::string modelIdentifier() const override;
    UserInterfaceIdiom userInterfaceIdiom() const override;
    InterfaceOrientation statusBarOrientation() const override;
    void setSettings(const ScreensaverSettings& settings) override;

private:
    std::shared_ptr<AppDelegate> delegate_;
};

// ContentManager::shared() (or a given manager) through the shell's interface.
class ManagedContent final : public ContentManaging {
public:
    ManagedContent();
    explicit ManagedContent(std::shared_ptr<ContentManager> manager);
    ~ManagedContent() override;

    DemoContext context() const override;
    std::vector<VideoItem> videoItems() const override;
    // Hands the screensaver to the manager as its ContentScreensaver.
    void setScreensaver(const std::shared_ptr<ScreensaverViewController>& screensaver) override;

private:
    ContentManager& manager() const;

    std::shared_ptr<ContentManager> manager_;
    std::weak_ptr<ScreensaverViewController> screensaver_;
    std::shared_ptr<void> playingLog_;
};

// Logs "Playing the attract loop" with the file and the video output each
// time the screensaver's player starts playing a file it has not logged
// before; the log stops with the returned object.
std::shared_ptr<void> logAttractLoopPlayback(const std::shared_ptr<ScreensaverViewController>& screensaver);

}  // namespace vitrine

#pragma once
// The embedded demo: what the application plays on a data root that holds no
// provisioned content. One Retail item, "demo", whose clip (colour bars, VP8
// in WebM) is made with GStreamer on first use under the application-support
// folder and reused afterwards. It logs once what plays and where.

#include <filesystem>
#include <memory>

#include "Vitrine/Shell/Services.hpp"

namespace vitrine {

// The demo clip in `folder`, made when missing or when what is there cannot
// be played whole (empty, not WebM, cut short), and on the disk before it is
// named. Throws std::runtime_error when it cannot be made or stored.
std::filesystem::path ensureDemoClip(const std::filesystem::path& folder);

class DemoContentManager final : public ContentManaging {
public:
    static constexpr const char* itemID = "demo";

    explicit DemoContentManager(std::filesystem::path clip);
    ~DemoContentManager() override;

    DemoContext context() const override { return DemoContext::Retail; }
    std::vector<VideoItem> videoItems() const override;
    void setScreensaver(const std::shared_ptr<ScreensaverViewController>& screensaver) override;

private:
    std::filesystem::path clip_;
    std::weak_ptr<ScreensaverViewController> screensaver_;
    std::shared_ptr<void> statusObservation_;
};

}  // namespace vitrine

#pragma once
// The application's side of the content manager, for tests and benchmarks:
// fixed device facts (a "Kiosk1,1" pad in landscape left), and the settings
// a Channel catalog gives kept. Header-only, for programs that link the app.

#include <optional>
#include <string>

#include "Vitrine/ContentManagement/ContentManager.hpp"
#include "Vitrine/Models/ScreensaverSettings.hpp"

namespace vitrine::testing {

struct ContentHostDouble : ContentHost {
    std::optional<ScreensaverSettings> settings;

    std::string modelIdentifier() const override { return "Kiosk1,1"; }
    UserInterfaceIdiom userInterfaceIdiom() const override { return UserInterfaceIdiom::pad; }
    InterfaceOrientation statusBarOrientation() const override { return InterfaceOrientation::landscapeLeft; }
    void setSettings(const ScreensaverSettings& value) override { settings = value; }
};

}  // namespace vitrine::testing

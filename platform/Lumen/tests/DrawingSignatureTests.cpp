// The drawing signature the display compares at each tick: what each kind of
// view draws of its own counts, also when no setter asked for display.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../src/Painter.hpp"
#include "Orbis/UI/ActivityIndicatorView.hpp"
#include "Orbis/UI/Image.hpp"
#include "Orbis/UI/ImageView.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/MapView.hpp"
#include "Orbis/UI/ProgressView.hpp"
#include "Orbis/UI/Switch.hpp"
#include "Orbis/UI/TextField.hpp"

namespace {

using namespace orbis::ui;

// A view of one kind and a change to a property only that kind draws.
struct KindCase {
    std::string name;
    std::shared_ptr<View> view;
    std::function<void()> change;
};

std::vector<KindCase> kindCases() {
    auto label = std::make_shared<Label>(Rect{0, 0, 100, 20});
    auto field = std::make_shared<TextField>(Rect{0, 0, 100, 20});
    auto control = std::make_shared<Switch>();
    auto progress = std::make_shared<ProgressView>();
    auto spinner = std::make_shared<ActivityIndicatorView>();
    // Shown while stopped, so starting it changes only its turning.
    spinner->setHidesWhenStopped(false);
    spinner->setHidden(false);
    auto map = std::make_shared<MapView>(Rect{0, 0, 100, 100});
    auto imageView = std::make_shared<ImageView>(Image::fromPixels(1, 1, {0, 0, 0, 255}));
    return {
        {"label's text colour", label, [label] { label->setTextColor(Color::rgb(1, 0, 0)); }},
        {"text field's text being composed", field, [field] { field->setMarkedText("ka"); }},
        {"switch turned on", control, [control] { control->setOn(true); }},
        {"progress", progress, [progress] { progress->setProgress(0.5f); }},
        {"spinner started", spinner, [spinner] { spinner->startAnimating(); }},
        {"map's region", map,
         [map] {
             map->setRegion({{47.37, 8.54}, {0.1, 0.1}});
         }},
        {"image view's other pixels", imageView,
         [imageView] {
             imageView->setImage(Image::fromPixels(1, 1, {0, 0, 0, 255}));
         }},
    };
}

TEST(DrawingSignatureTest, AChangeToWhatAKindOfViewDrawsChangesTheSignatureOfTheTreeHoldingIt) {
    for (const KindCase& kind : kindCases()) {
        SCOPED_TRACE(kind.name);
        auto root = std::make_shared<View>(Rect{0, 0, 200, 200});
        root->addSubview(kind.view);
        const std::size_t before = lumen::drawingSignature(*root);
        EXPECT_EQ(lumen::drawingSignature(*root), before);
        kind.change();
        EXPECT_NE(lumen::drawingSignature(*root), before);
    }
}

}  // namespace

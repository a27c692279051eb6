// What a display draws while animations run: views move from their old alpha,
// frame and transform to the model's on the animation's timing curve.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "Orbis/Clock.hpp"
#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/PropertyAnimator.hpp"
#include "Orbis/UI/View.hpp"

namespace orbis::ui {
namespace {

class AnimationPresentation : public ::testing::Test {
protected:
    void SetUp() override { Clock::setCurrent(clock); }
    void TearDown() override {
        Animator::shared().cancelAll();
        Clock::setCurrent(nullptr);
    }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date{1000});
};

TEST_F(AnimationPresentation, ViewsMoveOnTheCurveAndLandOnTheModel) {
    auto view = std::make_shared<View>(Rect{0, 0, 100, 100});
    view->setAlpha(0);
    bool done = false;
    animate(
        Seconds(1), Seconds(0), AnimationOption::curveLinear,
        [&] {
            view->setAlpha(1);
            view->setFrame({100, 0, 200, 100});
            view->setTransform(AffineTransform::scale(3, 1));
        },
        [&](bool) { done = true; });
    EXPECT_DOUBLE_EQ(view->alpha(), 1);  // the model has its new values at once
    EXPECT_TRUE(Animator::shared().hasAnimatedViews());

    struct Step {
        double at, alpha, centerX, width, scale;
    };
    const Step steps[] = {{0, 0, 50, 100, 1}, {0.25, 0.25, 87.5, 125, 1.5}, {0.5, 0.5, 125, 150, 2}};
    double elapsed = 0;
    for (const auto& step : steps) {
        clock->advance(Seconds(step.at - elapsed));
        elapsed = step.at;
        const auto shown = Animator::shared().presented(*view);
        EXPECT_NEAR(shown.alpha, step.alpha, 1e-9) << step.at;
        EXPECT_NEAR(shown.center.x, step.centerX, 1e-6) << step.at;
        EXPECT_NEAR(shown.size.width, step.width, 1e-9) << step.at;
        EXPECT_NEAR(shown.transform.a, step.scale, 1e-9) << step.at;
    }
    clock->advance(Seconds(0.6));
    EXPECT_TRUE(done);

    // A quarter turn is half a quarter turn half-way, not a shrunken one.
    auto turning = std::make_shared<View>(Rect{0, 0, 10, 10});
    animate(Seconds(1), Seconds(0), AnimationOption::curveLinear,
            [&] { turning->setTransform(AffineTransform::rotation(std::numbers::pi / 2)); });
    clock->advance(Seconds(0.5));
    const auto half = Animator::shared().presented(*turning).transform;
    EXPECT_NEAR(half.angle(), std::numbers::pi / 4, 1e-9);
    EXPECT_NEAR(std::hypot(half.a, half.b), 1, 1e-9);
    clock->advance(Seconds(0.6));
    EXPECT_FALSE(Animator::shared().hasAnimatedViews());
    const auto shown = Animator::shared().presented(*view);
    EXPECT_EQ(shown.alpha, 1);
    EXPECT_EQ(shown.size, (Size{200, 100}));
}

TEST_F(AnimationPresentation, CurvesInterruptionsAndChangesThatDoNotAnimate) {
    // The cross-fade's curve starts slowly and ends fast.
    EXPECT_NEAR(bezierProgress({0.42, 0}, {1, 1}, 0.5), 0.3153, 1e-3);
    EXPECT_NEAR(bezierProgress({0, 0}, {1, 1}, 0.3), 0.3, 1e-6);
    EXPECT_EQ(bezierProgress({0.42, 0}, {0.58, 1}, 0), 0);
    EXPECT_EQ(bezierProgress({0.42, 0}, {0.58, 1}, 1), 1);

    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    auto fader =
        std::make_shared<PropertyAnimator>(Seconds(1), Point{0.42, 0}, Point{1, 1}, [&] { view->setAlpha(0); });
    fader->startAnimation();
    clock->advance(Seconds(0.5));
    const double halfway = Animator::shared().presented(*view).alpha;
    EXPECT_NEAR(halfway, 1 - 0.3153, 1e-3);

    // A new animation of the same view starts where it is drawn now.
    animate(Seconds(1), Seconds(0), AnimationOption::curveLinear, [&] { view->setAlpha(1); });
    EXPECT_NEAR(Animator::shared().presented(*view).alpha, halfway, 1e-9);

    // Unchanged views, changes outside animations and changes without
    // animation are drawn as the model has them.
    auto still = std::make_shared<View>(Rect{0, 0, 10, 10});
    animate(Seconds(1), [&] { still->setAlpha(1); });
    still->setAlpha(0.2);
    EXPECT_EQ(Animator::shared().presented(*still).alpha, 0.2);
    animate(Seconds(1), [&] { performWithoutAnimation([&] { still->setAlpha(0.9); }); });
    EXPECT_EQ(Animator::shared().presented(*still).alpha, 0.9);
}

}  // namespace
}  // namespace orbis::ui

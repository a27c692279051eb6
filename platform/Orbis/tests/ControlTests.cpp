// Controls and gesture recognisers, driven through the window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Orbis/Clock.hpp"
#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/Application.hpp"
#include "Orbis/UI/Button.hpp"
#include "Orbis/UI/LongPressGestureRecognizer.hpp"
#include "Orbis/UI/PanGestureRecognizer.hpp"
#include "Orbis/UI/PropertyAnimator.hpp"
#include "Orbis/UI/Switch.hpp"
#include "Orbis/UI/TapGestureRecognizer.hpp"
#include "Orbis/UI/TestDriver.hpp"
#include "Orbis/UI/TextField.hpp"

using namespace orbis::ui;

namespace {

// A window with one plain root view, time on a manual clock.
class ControlTests : public ::testing::Test {
protected:
    // The manual clock goes in before the driver and the views exist, so whatever they schedule is
    // timed by it. Time then moves when a test advances it, which lets the tests check durations
    // exactly and without real waiting.
    void SetUp() override {
        clock = std::make_shared<orbis::ManualClock>();
        orbis::Clock::setCurrent(clock);
        driver = std::make_unique<TestDriver>();
        root = std::make_shared<ViewController>();
        driver->show(root);
    }
    // Undoes SetUp in reverse: the driver goes while its clock is still current, and then the
    // clock is uninstalled so that it does not leak into later tests.
    void TearDown() override {
        driver.reset();
        orbis::Clock::setCurrent(nullptr);
    }
    // Returns the view under its own type, so a test can create, place and keep it in one
    // expression. Tests pass the same coordinates to the driver as to this frame, which counts on
    // the root view starting at the window's origin.
    template <class T>
    std::shared_ptr<T> add(std::shared_ptr<T> view, Rect frame) {
        view->setFrame(frame);
        root->view()->addSubview(view);
        return view;
    }

    std::shared_ptr<orbis::ManualClock> clock;
    std::unique_ptr<TestDriver> driver;
    std::shared_ptr<ViewController> root;
};

}  // namespace

TEST_F(ControlTests, ButtonSendsEventsByWhereTheTouchEnds) {
    auto button = add(std::make_shared<Button>(), {100, 100, 100, 40});
    button->setTitle("Go");
    std::vector<std::string> events;
    // The name is captured by value because it is a parameter of the outer lambda and is gone once
    // that returns; the event list outlives the button's actions' use of it and is shared by
    // reference.
    auto record = [&](const char* name) { return [&events, name](Control&) { events.push_back(name); }; };
    button->addAction(ControlEvent::touchDown, record("down"));
    button->addAction(ControlEvent::touchUpInside, record("upInside"));
    button->addAction(ControlEvent::touchUpOutside, record("upOutside"));
    button->addAction(ControlEvent::touchDragExit, record("exit"));
    button->addAction(ControlEvent::touchDragEnter, record("enter"));

    driver->tap(driver->viewWithText("Go"));
    EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside"}));

    events.clear();
    // The button spans x 100 to 200 and y 100 to 140, so this is its centre, and (300, 300) is
    // well outside.
    auto finger = driver->touchDown({150, 120});
    EXPECT_TRUE(button->isHighlighted());
    finger.moveTo({300, 300});
    EXPECT_FALSE(button->isHighlighted());
    // Each crossing of the border sends one event, in and out alike, and the lift is judged by
    // where the finger is at that moment, hence upOutside after the second exit.
    finger.moveTo({150, 120});
    finger.moveTo({300, 300});
    finger.lift();
    EXPECT_EQ(events, (std::vector<std::string>{"down", "exit", "enter", "exit", "upOutside"}));

    events.clear();
    button->setEnabled(false);
    // The driver still delivers a tap to a disabled button instead of throwing; it is the control
    // that stays silent.
    driver->tap(*button);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(button->accessibilityTraits().contains(AccessibilityTrait::notEnabled));
}

TEST_F(ControlTests, WeakTargetsStopReceivingOnceGone) {
    struct Target {
        int taps = 0;
        void tapped(Control&) { ++taps; }
    };
    auto button = add(std::make_shared<Button>(), {0, 0, 80, 40});
    auto target = std::make_shared<Target>();
    // The button must hold the target weakly. The name given last serves for lookup through
    // actionNames and plays no part in the call.
    button->addTarget(target, &Target::tapped, ControlEvent::touchUpInside, "tapped:");
    EXPECT_EQ(button->actionNames(ControlEvent::touchUpInside), (std::vector<std::string>{"tapped:"}));
    driver->tap(*button);
    EXPECT_EQ(target->taps, 1);
    std::weak_ptr<Target> weak = target;
    target.reset();
    // The test has dropped its own reference, so an expired pointer proves that the button kept no
    // owning one.
    EXPECT_TRUE(weak.expired());
    driver->tap(*button);  // no crash, nothing runs
}

TEST_F(ControlTests, SwitchFlipsOnTapAndTextFieldEditsThroughItsDelegate) {
    auto toggle = add(std::make_shared<Switch>(), {10, 10, 51, 31});
    int changes = 0;
    toggle->addAction(ControlEvent::valueChanged, [&](Control&) { ++changes; });
    driver->tap(*toggle);
    EXPECT_TRUE(toggle->isOn());
    // Setting the value from code flips the switch without sending valueChanged, so the count
    // stays at the 1 that came from the tap.
    toggle->setOn(false);
    EXPECT_EQ(changes, 1);

    struct Delegate : TextFieldDelegate {
        // Judges the inserted text as a whole and accepts it if it holds any digit. Typing "4a2"
        // therefore gives "42" because the characters arrive one at a time and "a" is refused
        // alone; inserted in one piece, "4a2" would pass.
        bool shouldChangeCharacters(TextField&, TextRange, const std::string& text) override {
            return text.find_first_of("0123456789") != std::string::npos;
        }
        void textFieldDidEndEditing(TextField& field) override { ended.push_back(field.text()); }
        std::vector<std::string> ended;
    };
    auto delegate = std::make_shared<Delegate>();
    auto field = add(std::make_shared<TextField>(), {10, 60, 200, 34});
    field->setPlaceholder("Store ID");
    field->setSecureTextEntry(true);
    field->setDelegate(delegate);
    // The body is empty because the action counts by being registered: as in UIKit, an action for
    // this event goes with Return ending the editing, which is checked after pressReturn.
    field->addAction(ControlEvent::editingDidEndOnExit, [](Control&) {});
    EXPECT_EQ(driver->findByText("Store ID"), field);
    driver->type(*field, "4a2");
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->text(), "42");
    // Secure entry changes what is shown, one bullet for each character, while text() still
    // returns the real content.
    EXPECT_EQ(field->textContent(), "\u2022\u2022");
    driver->pressReturn(*field);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(delegate->ended, (std::vector<std::string>{"42"}));
}

TEST_F(ControlTests, TwoFingerLongPressNeedsTwoTouchesAndTheMinimumDuration) {
    auto area = add(std::make_shared<View>(), {0, 0, 400, 400});
    auto press = std::make_shared<LongPressGestureRecognizer>();
    press->setNumberOfTouchesRequired(2);
    press->setMinimumPressDuration(orbis::Seconds(1.0));
    std::vector<GestureRecognizer::State> states;
    // Called on each state change, so the list holds the full sequence and an unexpected extra
    // state would show up.
    press->addTarget([&](GestureRecognizer& r) { states.push_back(r.state()); });
    area->addGestureRecognizer(press);

    struct Case {
        int fingers;
        double held;
        bool recognised;
    };
    // One finger is too few and three are too many, however long they stay; two fingers fail at
    // 0.9 s and succeed at exactly 1.0 s, so the minimum itself counts as long enough.
    for (Case c : {Case{1, 2.0, false}, Case{3, 2.0, false}, Case{2, 0.9, false}, Case{2, 1.0, true}}) {
        states.clear();
        auto fingers = driver->touchDown({200, 200}, c.fingers);
        driver->advance(orbis::Seconds(c.held));
        if (c.recognised) {
            // Checked while the fingers are still down: recognition comes from time passing, not
            // from the lift.
            EXPECT_EQ(states, std::vector<GestureRecognizer::State>{GestureRecognizer::State::began});
        }
        fingers.lift();
        if (c.recognised) {
            EXPECT_EQ(states.back(), GestureRecognizer::State::ended) << c.fingers << " fingers";
        } else {
            EXPECT_TRUE(states.empty()) << c.fingers << " fingers held " << c.held;
        }
        // The same recogniser serves all the cases, so it has to be back at its starting state
        // before the next touch.
        EXPECT_EQ(press->state(), GestureRecognizer::State::possible);
    }

    // Lifting before the duration leaves no timer behind.
    states.clear();
    // No time passes between touch and lift, and the clock then runs far beyond the 1 s minimum. A
    // timer still pending would report a press with no finger on the view.
    driver->touchDown({200, 200}, 2).lift();
    driver->advance(orbis::Seconds(5));
    EXPECT_TRUE(states.empty());
}

TEST_F(ControlTests, TapWaitsForTheLongPressToFail) {
    auto area = add(std::make_shared<View>(), {0, 0, 400, 400});
    int taps = 0, presses = 0;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; });
    // The handler also runs when the press ends, so counting every call would count one press
    // twice.
    auto press = std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& r) {
        if (r.state() == GestureRecognizer::State::began) ++presses;
    });
    press->setMinimumPressDuration(orbis::Seconds(1.0));
    press->setNumberOfTouchesRequired(3);
    // The tap may fire once the press has failed. A quick one-finger touch can never become a
    // three-finger press, so the tap goes through; a three-finger hold of 1.5 s succeeds as a
    // press and the tap count stays at 1.
    tap->requireToFail(press);
    area->addGestureRecognizer(tap);
    area->addGestureRecognizer(press);

    driver->tapAt({50, 50});
    EXPECT_EQ(taps, 1);
    driver->longPressAt({50, 50}, 3, orbis::Seconds(1.5));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(taps, 1);
    // A tap with two fingers is neither.
    driver->tapAt({50, 50}, 2);
    EXPECT_EQ(taps, 1);
}

TEST_F(ControlTests, RecognisedGesturesCancelTheViewsTouchesAndControlsKeepTheirTaps) {
    auto button = add(std::make_shared<Button>(), {10, 10, 100, 40});
    int buttonTaps = 0, backgroundTaps = 0;
    button->addAction(ControlEvent::touchUpInside, [&](Control&) { ++buttonTaps; });
    // The recogniser sits on the button's parent view, so it could claim touches on the button
    // too; the control keeps them, and a tap counts for the background just when it lands
    // elsewhere.
    root->view()->addGestureRecognizer(
        std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++backgroundTaps; }));
    driver->tap(*button);
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(backgroundTaps, 0);
    driver->tapAt({500, 500});
    EXPECT_EQ(backgroundTaps, 1);

    auto pan = std::make_shared<PanGestureRecognizer>();
    Point translation;
    // Overwritten on each state change, so after the drag it holds the final value: (120, 60)
    // minus (20, 20) is (100, 40).
    pan->addTarget(
        [&](GestureRecognizer& r) { translation = static_cast<PanGestureRecognizer&>(r).translation(nullptr); });
    button->addGestureRecognizer(pan);
    int cancels = 0;
    button->addAction(ControlEvent::touchCancel, [&](Control&) { ++cancels; });
    driver->drag({20, 20}, {120, 60});
    EXPECT_EQ(translation, (Point{100, 40}));
    // Once the pan is recognised, the button's touch is cancelled rather than ended, so it gets
    // one touchCancel and its tap count does not move.
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(buttonTaps, 1);
}

TEST_F(ControlTests, DriverRefusesToTapWhatAUserCouldNotReach) {
    auto button = add(std::make_shared<Button>(), {10, 10, 100, 40});
    add(std::make_shared<View>(), {0, 0, 200, 200});  // covers the button
    // The later sibling lies on top and would receive the touch. The driver throws here, as it
    // does for a button outside the view tree, so a test cannot pass by tapping something
    // unreachable.
    EXPECT_THROW(driver->tap(*button), DriverError);
    button->removeFromSuperview();
    EXPECT_THROW(driver->tap(*button), DriverError);
}

TEST_F(ControlTests, AnimationsEndAfterTheirDurationOnTheMainRunLoop) {
    auto screensaver = add(std::make_shared<View>(), {0, 0, 100, 100});
    bool hidden = false;
    auto fade = std::make_shared<PropertyAnimator>(orbis::Seconds(0.22), Point{0.42, 0.0}, Point{1.0, 1.0},
                                                   [&] { screensaver->setAlpha(0); });
    // The completion tells a finished animation from one stopped elsewhere by its position, so the
    // flag turns true just for the end.
    fade->addCompletion([&](PropertyAnimator::Position position) {
        hidden = position == PropertyAnimator::Position::end;
        screensaver->setHidden(true);
    });
    fade->startAnimation();
    EXPECT_DOUBLE_EQ(screensaver->alpha(), 0);  // the model value changes at once
    ASSERT_TRUE(Animator::shared().lastStarted());
    EXPECT_EQ(Animator::shared().lastStarted()->curve, std::make_pair(Point{0.42, 0.0}, Point{1.0, 1.0}));
    // 0.2 s is short of the 0.22 s duration, and the further 0.02 s reaches it. The alpha was set
    // at the start, but the completion waits for the full time.
    driver->advance(orbis::Seconds(0.2));
    EXPECT_FALSE(hidden);
    driver->advance(orbis::Seconds(0.02));
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(screensaver->isHidden());

    // A cross-fade between two children replaces one by the other.
    auto next = std::make_shared<View>();
    bool crossFaded = false;
    // The views change places in the hierarchy at once, before any time passes; only the
    // completion waits for the animation to finish.
    transition(screensaver, next, orbis::Seconds(0.3), AnimationOption::transitionCrossDissolve,
               [&](bool) { crossFaded = true; });
    EXPECT_EQ(next->superview(), root->view().get());
    EXPECT_EQ(screensaver->superview(), nullptr);
    driver->finishAnimations();
    EXPECT_TRUE(crossFaded);

    // The animator is shared, so instant mode has to be switched off again or it would carry over
    // into later tests. With it on, the completion has run by the time animate returns, although
    // the clock has not moved.
    Animator::shared().setInstant(true);
    bool done = false;
    animate(
        orbis::Seconds(1), [] {}, [&](bool) { done = true; });
    Animator::shared().setInstant(false);
    EXPECT_TRUE(done);
}

namespace {
// What an idle-tracking window needs: every touch passes its hit test.
class CountingWindow : public Window {
public:
    View* hitTest(Point point, const Event* event) override {
        ++hitTests;
        return Window::hitTest(point, event);
    }
    void sendEvent(const Event& event) override {
        ++events;
        Window::sendEvent(event);
    }
    int hitTests = 0;
    int events = 0;
};
}  // namespace

TEST(WindowTests, SubclassesSeeEveryTouch) {
    auto window = std::make_shared<CountingWindow>();
    TestDriver driver(window);
    auto root = std::make_shared<ViewController>();
    driver.show(root);
    auto button = std::make_shared<Button>();
    button->setFrame({10, 10, 80, 40});
    root->view()->addSubview(button);
    driver.tap(*button);
    driver.tapAt({500, 500}, 2);
    // The tap on the button gives one hit test for its finger and one for the reachability check;
    // the two-finger tap at a bare point gives two and needs no such check.
    EXPECT_EQ(window->hitTests, 1 + 2 + 1);  // the driver's own reachability check counts once
    // Two taps with one event for touching down and one for lifting make 4; the two fingers of the
    // second tap share their events.
    EXPECT_EQ(window->events, 4);
    EXPECT_EQ(Application::shared().keyWindow(), window.get());
}

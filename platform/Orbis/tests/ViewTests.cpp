// Views: hierarchy, coordinates, hit testing, constraints and the layout pass.
#include <gtest/gtest.h>

#include <numbers>

#include "Orbis/UI/Button.hpp"
#include "Orbis/UI/ClassRegistry.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Orbis/UI/TestDriver.hpp"
#include "Orbis/UI/ViewController.hpp"

using namespace orbis::ui;

namespace {

std::shared_ptr<View> makeView(Rect frame) {
    return std::make_shared<View>(frame);
}

// Insets each edge inwards by the same amount: positive values push leading and top towards the
// middle, so trailing and bottom take the negated constant. Inset 10 in a 300 x 200 parent gives
// {10, 10, 280, 180}. Callers add the view to its superview before they pin it.
void pin(View& view, View& to, double inset = 0) {
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({
        view.leadingAnchor().constraintEqualTo(to.leadingAnchor(), inset),
        view.trailingAnchor().constraintEqualTo(to.trailingAnchor(), -inset),
        view.topAnchor().constraintEqualTo(to.topAnchor(), inset),
        view.bottomAnchor().constraintEqualTo(to.bottomAnchor(), -inset),
    });
}

}  // namespace

TEST(ViewTests, HierarchyMovesAndRejectsCycles) {
    auto a = makeView({0, 0, 100, 100});
    auto b = makeView({0, 0, 50, 50});
    auto c = makeView({0, 0, 10, 10});
    a->addSubview(b);
    b->addSubview(c);
    EXPECT_EQ(c->superview(), b.get());
    EXPECT_TRUE(c->isDescendantOf(*a));
    // a is already above c by way of b, so hanging a under c would close a loop. The call must
    // throw and leave the tree usable, because the next step moves c within it.
    EXPECT_THROW(c->addSubview(a), std::logic_error);

    // No removal comes first: a view has one superview, so adding c to a also takes it out of b's
    // list.
    a->addSubview(c);  // moves it
    EXPECT_EQ(c->superview(), a.get());
    EXPECT_TRUE(b->subviews().empty());
    // Subviews are kept from back to front. a holds b, then c at this point, and sending c to the
    // back makes it the first element.
    a->sendSubviewToBack(*c);
    EXPECT_EQ(a->subviews().front(), c);
    c->removeFromSuperview();
    EXPECT_EQ(c->superview(), nullptr);
}

TEST(ViewTests, ConvertsPointsAndHitTestsTheFrontmostInteractiveView) {
    // Frames are in superview coordinates. Seen from root, back covers 110 to 160 and front covers
    // 130 to 180 on both axes, so they overlap between 130 and 160.
    auto root = makeView({0, 0, 400, 400});
    auto panel = makeView({100, 100, 200, 200});
    auto back = makeView({10, 10, 50, 50});
    auto front = makeView({30, 30, 50, 50});
    root->addSubview(panel);
    panel->addSubview(back);
    panel->addSubview(front);

    // A null target means the outermost coordinates of the hierarchy: front's offset 30 plus the
    // panel's 100 gives 130.
    EXPECT_EQ(front->convertPointTo({0, 0}, nullptr), (Point{130, 130}));
    // The point is (35, 35) in the panel, inside both children. The one added later lies in front
    // and wins.
    EXPECT_EQ(root->hitTest({135, 135}, nullptr), front.get());
    EXPECT_EQ(root->hitTest({115, 115}, nullptr), back.get());

    // A hidden view takes no hits, so the same point now falls through to the sibling behind it.
    front->setHidden(true);
    EXPECT_EQ(root->hitTest({135, 135}, nullptr), back.get());
    // With back out of the running too, the hit goes to the panel that contains the point, not to
    // null.
    back->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest({135, 135}, nullptr), panel.get());
    // The maximum edges are outside (half-open rectangles).
    EXPECT_EQ(root->hitTest({300, 150}, nullptr), root.get());
    // x = 400 is root's own maximum edge, so not even root is hit.
    EXPECT_EQ(root->hitTest({400, 150}, nullptr), nullptr);
}

TEST(ViewTests, ConstraintsPinEdgesCentresAndSizes) {
    auto parent = makeView({0, 0, 300, 200});
    auto pinned = makeView({});
    parent->addSubview(pinned);
    pin(*pinned, *parent, 10);

    // Only the centre is constrained. The width and height have to come from the label's intrinsic
    // content size.
    auto centred = std::make_shared<Label>();
    centred->setText("abcd");  // 4 x 8.5 = 34 wide at 17 points
    parent->addSubview(centred);
    centred->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({
        centred->centerXAnchor().constraintEqualTo(parent->centerXAnchor()),
        centred->centerYAnchor().constraintEqualTo(parent->centerYAnchor()),
    });

    // The width is tied to the view's own height (multiplier 1.0, constant 0), so the one fixed
    // height of 10 settles both dimensions.
    auto square = makeView({});
    parent->addSubview(square);
    square->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({
        square->heightAnchor().constraintEqualToConstant(10),
        square->widthAnchor().constraintEqualTo(square->heightAnchor(), 1.0, 0),
        square->trailingAnchor().constraintEqualTo(parent->layoutMarginsGuide().trailingAnchor()),
        square->topAnchor().constraintEqualTo(parent->layoutMarginsGuide().topAnchor()),
    });

    parent->layoutIfNeeded();
    EXPECT_EQ(pinned->frame(), (Rect{10, 10, 280, 180}));
    EXPECT_EQ(centred->frame().center(), (Point{150, 100}));
    EXPECT_DOUBLE_EQ(centred->frame().width(), 34);
    // The layout margins are 8 points: the trailing edge is at 300 - 8 = 292, less the width of 10
    // gives x = 282, and the top is at 8.
    EXPECT_EQ(square->frame(), (Rect{282, 8, 10, 10}));

    // A changed size lays out again.
    parent->setFrame({0, 0, 500, 200});
    // No explicit invalidation comes first, so setFrame() itself must have marked the layout as
    // stale. The pinned width becomes 500 - 20 = 480.
    parent->layoutIfNeeded();
    EXPECT_EQ(pinned->frame(), (Rect{10, 10, 480, 180}));
}

// A column of siblings, each hung below the one above: a title whose text
// arrives after the first layout takes its height, and a fixed-size view
// pinned to the trailing edge stays there although its neighbour is pinned
// to its leading edge, also when it is turned before its first layout.
TEST(ViewTests, SiblingsHungFromEachOtherKeepTheirOwnSizes) {
    auto parent = makeView({0, 0, 300, 400});
    auto title = std::make_shared<Label>();
    auto body = makeView({});
    auto chevron = makeView({});
    for (const auto& v : std::vector<std::shared_ptr<View>>{title, body, chevron}) {
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        parent->addSubview(v);
    }
    // The title's trailing edge depends on the chevron, whose own position is given further down
    // the list, so the result must not depend on the order of activation. Chevron: trailing 300 -
    // 16 = 284, leading 270. Title: trailing 270 - 8 = 262, width 262 - 8 = 254.
    LayoutConstraint::activate({
        title->topAnchor().constraintEqualTo(parent->topAnchor(), 48),
        title->leadingAnchor().constraintEqualTo(parent->leadingAnchor(), 8),
        title->trailingAnchor().constraintEqualTo(chevron->leadingAnchor(), -8),
        body->topAnchor().constraintEqualTo(title->bottomAnchor(), 16),
        body->leadingAnchor().constraintEqualTo(parent->leadingAnchor()),
        body->trailingAnchor().constraintEqualTo(parent->trailingAnchor()),
        body->heightAnchor().constraintEqualToConstant(120),
        chevron->trailingAnchor().constraintEqualTo(parent->trailingAnchor(), -16),
        chevron->topAnchor().constraintEqualTo(parent->topAnchor()),
        chevron->widthAnchor().constraintEqualToConstant(14),
        chevron->heightAnchor().constraintEqualToConstant(14),
    });
    // Turned before any layout has given it a size. The checks below read bounds and centre, which
    // the rotation leaves alone.
    chevron->setTransform(AffineTransform::rotation(std::numbers::pi));
    parent->layoutIfNeeded();
    // The first pass saw an empty title. The new text alone must make the layout stale, or the
    // next pass would keep the old height.
    title->setText("Connection Changed");
    parent->layoutIfNeeded();
    const double height = title->intrinsicContentSize().height;
    // A height of zero would let the frame comparisons below succeed without the text having any
    // effect.
    ASSERT_GT(height, 0);
    EXPECT_EQ(title->frame(), (Rect{8, 48, 254, height}));
    EXPECT_DOUBLE_EQ(body->frame().minY(), 48 + height + 16);
    EXPECT_EQ(chevron->bounds().size, (Size{14, 14}));
    // The trailing edge at 284 less half the width of 14 gives 277; half the height gives 7.
    EXPECT_EQ(chevron->center(), (Point{277, 7}));
}

TEST(ViewTests, InequalitiesClampAndRemovalDropsOutsideConstraints) {
    auto parent = makeView({0, 0, 60, 40});
    auto label = std::make_shared<Label>();
    // 19 characters at 8.5 points want 161.5 points, far more than the limit of 60 - 8 = 52, so
    // the inequality decides the width.
    label->setText("a rather long title");
    parent->addSubview(label);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({
        label->centerXAnchor().constraintEqualTo(parent->centerXAnchor()),
        label->centerYAnchor().constraintEqualTo(parent->centerYAnchor()),
        label->widthAnchor().constraintLessThanOrEqualTo(parent->widthAnchor(), -8),
    });
    parent->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(label->frame().width(), 52);
    // Clamping must shrink the label around its centre and not from one edge.
    EXPECT_DOUBLE_EQ(label->frame().midX(), 30);

    // All three constraints relate the label to its superview and are held by the superview.
    // Taking the label out must drop them there, since they would refer to a view outside the
    // hierarchy.
    EXPECT_EQ(parent->constraints().size(), 3u);
    label->removeFromSuperview();
    EXPECT_TRUE(parent->constraints().empty());
    EXPECT_TRUE(label->constraints().empty());
}

TEST(ViewTests, FittingSizeFollowsPinnedContent) {
    auto cellContent = makeView({0, 0, 320, 44});
    auto label = std::make_shared<Label>();
    label->setText(std::string(100, 'x'));  // 850 points of text at 17 points
    // Zero means any number of lines. Held to one line, the label would not grow with its text.
    label->setNumberOfLines(0);
    cellContent->addSubview(label);
    pin(*label, *cellContent, 12);
    // The width is given and the height is the answer; the content's present height of 44 must not
    // count. The label gets 320 - 12 - 12 = 296 points, 850 / 296 is about 2.87 and rounds up to 3
    // lines, so the height is 63 + 24 = 87.
    Size fitting = cellContent->systemLayoutSizeFitting(320.0);
    // 296 points per line: 3 lines of 21 points, plus the insets.
    EXPECT_DOUBLE_EQ(fitting.height, 3 * 21 + 24);
}

TEST(ViewTests, StackViewArrangesAlongItsAxis) {
    auto a = makeView({0, 0, 40, 20});
    auto b = makeView({0, 0, 40, 20});
    for (auto& v : {a, b}) {
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    // b's constraints differ from its 40 x 20 frame on purpose, to show that the stack measures by
    // constraints and not by the frames it was handed.
    LayoutConstraint::activate(
        {a->widthAnchor().constraintEqualToConstant(40), a->heightAnchor().constraintEqualToConstant(20),
         b->widthAnchor().constraintEqualToConstant(60), b->heightAnchor().constraintEqualToConstant(30)});
    auto stack = std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{a, b});
    stack->setSpacing(8);
    stack->setAlignment(StackView::Alignment::center);
    // Along the axis the sizes and the spacing add up, 40 + 8 + 60 = 108; across it the tallest
    // view counts, 30.
    EXPECT_EQ(stack->intrinsicContentSize(), (Size{108, 30}));

    stack->setFrame({0, 0, 200, 30});
    // Equal filling overrides the width constraints of 40 and 60: (200 - 8) / 2 = 96 each, with b
    // starting at 96 + 8 = 104. Heights are kept, and centring puts the 20-point view at y = (30 -
    // 20) / 2 = 5.
    stack->setDistribution(StackView::Distribution::fillEqually);
    stack->layoutIfNeeded();
    EXPECT_EQ(a->frame(), (Rect{0, 5, 96, 20}));
    EXPECT_EQ(b->frame(), (Rect{104, 0, 96, 30}));

    // A hidden view gives up its share and the spacing next to it, so b starts at 0 and takes all
    // 200 points.
    a->setHidden(true);
    stack->layoutIfNeeded();
    EXPECT_EQ(b->frame(), (Rect{0, 0, 200, 30}));
}

TEST(ViewTests, LayoutPassRunsOnTheMainQueueForWindowedViews) {
    TestDriver driver;
    auto controller = std::make_shared<ViewController>();
    driver.show(controller);
    auto child = makeView({});
    controller->view()->addSubview(child);
    pin(*child, *controller->view(), 20);
    // In a window the layout is deferred: changing the hierarchy and constraints only marks the
    // view. The test never calls layoutIfNeeded(), so the frame below can only come from the pass
    // that the main queue runs.
    EXPECT_TRUE(controller->view()->needsLayout());
    driver.runMainQueue();
    EXPECT_FALSE(controller->view()->needsLayout());
    Rect bounds = driver.window().bounds();
    EXPECT_EQ(child->frame(), (Rect{20, 20, bounds.width() - 40, bounds.height() - 40}));
}

namespace {
// A view with one attribute of its own, for checking that the registry finds a class by name and
// that decoding reaches an overridden setValue().
class NamedView : public View {
public:
    static std::shared_ptr<NamedView> make() { return std::make_shared<NamedView>(); }
    // Decoding runs on the finished object, not in a constructor, so that the virtual setValue()
    // call reaches this class. A failed decode gives null and not a half-filled view.
    static std::shared_ptr<NamedView> make(const Coder& coder) {
        auto view = std::make_shared<NamedView>();
        return view->decode(coder) ? view : nullptr;
    }
    bool setValue(const std::string& key, const AttributeValue& value) override {
        if (key == "caption") {
            // The comma expression stores the text and then returns true. A caption of another
            // type is refused here and does not go on to the base class.
            if (auto* s = std::get_if<std::string>(&value)) return caption = *s, true;
            return false;
        }
        return View::setValue(key, value);
    }
    std::string caption;
};
// Constructed during static initialisation, so the name is registered before the tests ask for it.
ClassRegistry::Registration<NamedView> namedViewRegistration("Tests.NamedView");
}  // namespace

TEST(ViewTests, ClassRegistryMakesViewsByNameFromCoders) {
    auto plain = ClassRegistry::shared().instantiate("Tests.NamedView");
    ASSERT_NE(std::dynamic_pointer_cast<NamedView>(plain), nullptr);

    // The first map holds built-in properties such as the frame, the second the attributes that go
    // through setValue().
    Coder coder({{"frame", Rect{1, 2, 30, 40}}}, {{"caption", std::string("Hello")}});
    auto decoded = std::dynamic_pointer_cast<NamedView>(ClassRegistry::shared().instantiate("Tests.NamedView", &coder));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->frame(), (Rect{1, 2, 30, 40}));
    EXPECT_EQ(decoded->caption, "Hello");

    // One value of the wrong type, or one attribute that neither NamedView nor View accepts, fails
    // the whole object.
    Coder wrongType({{"frame", std::string("not a rectangle")}});
    EXPECT_EQ(ClassRegistry::shared().instantiate("Tests.NamedView", &wrongType), nullptr);
    Coder unknownAttribute({}, {{"nonsense", true}});
    EXPECT_EQ(ClassRegistry::shared().instantiate("Tests.NamedView", &unknownAttribute), nullptr);
    // An unregistered name gives null and does not throw.
    EXPECT_EQ(ClassRegistry::shared().instantiate("Tests.Missing"), nullptr);
}

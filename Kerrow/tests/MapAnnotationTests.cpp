// Colours from packed RGB values and the map annotations of the results map.
#include <gtest/gtest.h>

#include "Kerrow/ColorHex.hpp"
#include "Kerrow/TestLocationAnnotation.hpp"

using namespace orbis::ui;

TEST(ColorHex, SplitsTheComponentsAndIgnoresHigherBits) {
    struct Case {
        std::int64_t hex;
        float alpha;
        Color expected;
    };
    for (Case c : {Case{0x177FFA, 1.0f, Color::rgb(23 / 255.0, 127 / 255.0, 250 / 255.0, 1)},
                   Case{0x000000, 0.25f, Color::rgb(0, 0, 0, 0.25)}, Case{0xFFFFFF, 1.5f, Color::rgb(1, 1, 1, 1.5)}}) {
        EXPECT_EQ(kerrow::colorWithHex(c.hex, c.alpha), c.expected) << std::hex << c.hex;
    }
    EXPECT_EQ(kerrow::colorWithHex(0x7F177FFA, 1), kerrow::colorWithHex(0x177FFA, 1));
    EXPECT_EQ(kerrow::colorWithHex(-1, 1), kerrow::colorWithHex(0xFFFFFF, 1));
}

TEST(TestLocationAnnotation, IsABlueMarkerTitledWithTheNetwork) {
    auto annotation = kerrow::TestLocationAnnotation::make("Store WiFi", {51.5, -0.12});
    EXPECT_EQ(annotation->title(), "Store WiFi");
    EXPECT_EQ(annotation->coordinate(), (LocationCoordinate2D{51.5, -0.12}));
    EXPECT_EQ(annotation->backgroundColor(), Color::rgb(0.0f, 0.4793452f, 0.9990863f, 1));

    auto first = annotation->annotationView();
    auto second = annotation->annotationView();
    EXPECT_NE(first, second);
    EXPECT_EQ(first->reuseIdentifier(), "kTestLocationAnnotationIdentifier");
    EXPECT_EQ(first->markerTintColor(), annotation->backgroundColor());
    EXPECT_EQ(first->glyphImage(), annotation->icon());
    EXPECT_EQ(first->annotation().get(), annotation.get());
    EXPECT_FALSE(first->canShowCallout());
    EXPECT_FALSE(first->clusteringIdentifier());
}

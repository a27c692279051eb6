// Colours from packed RGB values and the map annotations of the results map.
#include <gtest/gtest.h>

#include "Kerrow/ColorHex.hpp"
#include "Kerrow/StoreAnnotation.hpp"
#include "Kerrow/TestLocationAnnotation.hpp"

using namespace orbis::ui;

// The low three bytes are red, green and blue: 0x177FFA splits into 0x17 = 23, 0x7F = 127 and 0xFA
// = 250, each divided by 255. An alpha above 1 is treated just as Color::rgb treats it.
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
    // The byte 0x7F above the colour is dropped.
    EXPECT_EQ(kerrow::colorWithHex(0x7F177FFA, 1), kerrow::colorWithHex(0x177FFA, 1));
    // -1 has all its bits set, so its low 24 bits read as white.
    EXPECT_EQ(kerrow::colorWithHex(-1, 1), kerrow::colorWithHex(0xFFFFFF, 1));
}

TEST(TestLocationAnnotation, IsABlueMarkerTitledWithTheNetwork) {
    auto annotation = kerrow::TestLocationAnnotation::make("Store WiFi", {51.5, -0.12});
    EXPECT_EQ(annotation->title(), "Store WiFi");
    EXPECT_EQ(annotation->coordinate(), (LocationCoordinate2D{51.5, -0.12}));
    EXPECT_EQ(annotation->backgroundColor(), Color::rgb(0.0f, 0.4793452f, 0.9990863f, 1));

    auto first = annotation->annotationView();
    auto second = annotation->annotationView();
    // Each call makes a new view, so two maps never fight over one.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->reuseIdentifier(), "kTestLocationAnnotationIdentifier");
    EXPECT_EQ(first->markerTintColor(), annotation->backgroundColor());
    EXPECT_EQ(first->glyphImage(), annotation->icon());
    // Compared by address: the view refers back to the very annotation that made it, not to an
    // equal one.
    EXPECT_EQ(first->annotation().get(), annotation.get());
    // This marker neither opens a callout nor joins a cluster, while the store marker below does
    // both.
    EXPECT_FALSE(first->canShowCallout());
    EXPECT_FALSE(first->clusteringIdentifier());
}

TEST(TestLocationAnnotation, IconComesFromTheLibraryBundle) {
    // Only the presence of an image is checked, not its content.
    EXPECT_FALSE(kerrow::TestLocationAnnotation::make("Net", {0, 0})->icon().isEmpty());
}

// Latitude and longitude are each set alone first, so neither half is enough to make an
// annotation.
TEST(StoreAnnotation, NeedsBothCoordinates) {
    kerrow::Store store{.keldaId = 7, .storeName = "Harbour Street"};
    store.latitude = 51.5;
    EXPECT_FALSE(kerrow::StoreAnnotation::make(store, kerrow::StoreAnnotationType::mapPin));
    store.latitude.reset();
    store.longitude = -0.1;
    EXPECT_FALSE(kerrow::StoreAnnotation::make(store, kerrow::StoreAnnotationType::mapPin));
    // Zero is a valid coordinate: what counts is that both values are present, so a store at 0, 0
    // gets its annotation.
    store.latitude = 0.0;
    store.longitude = 0.0;
    auto atOrigin = kerrow::StoreAnnotation::make(store, kerrow::StoreAnnotationType::mapPin);
    ASSERT_TRUE(atOrigin);
    EXPECT_EQ(atOrigin->coordinate(), (LocationCoordinate2D{0, 0}));
    EXPECT_EQ(atOrigin->title(), "Harbour Street");
    EXPECT_EQ(atOrigin->store().keldaId, 7);
}

// The annotation type decides colour and image, while the store supplies title and position. Both
// annotations here come from the same store, so their differences stem from the type alone.
TEST(StoreAnnotation, KindGivesColourImageAndAClusteringCalloutMarker) {
    kerrow::Store store{.keldaId = 1, .storeName = "Mall"};
    store.latitude = 48.1;
    store.longitude = 11.6;
    auto pin = kerrow::StoreAnnotation::make(store, kerrow::StoreAnnotationType::mapPin);
    auto search = kerrow::StoreAnnotation::make(store, kerrow::StoreAnnotationType::search);
    EXPECT_EQ(pin->backgroundColor(), MarkerAnnotationView::redPinColor());
    EXPECT_EQ(search->backgroundColor(), Color::gray());
    EXPECT_EQ(pin->icon(), kerrow::annotationImage(kerrow::StoreAnnotationType::mapPin));
    EXPECT_FALSE(pin->icon().isEmpty());
    EXPECT_NE(pin->icon(), search->icon());

    auto first = pin->annotationView();
    EXPECT_NE(first, pin->annotationView());
    EXPECT_EQ(first->reuseIdentifier(), "kStoreAnnotationIdentifier");
    EXPECT_TRUE(first->canShowCallout());
    // The marker takes the map view's own default cluster identifier rather than one made up for
    // stores.
    EXPECT_EQ(first->clusteringIdentifier(), MapView::defaultClusterAnnotationViewReuseIdentifier);
    // Colour and image stay on the annotation here. The view's tint and glyph are left unset,
    // unlike the test location marker, which copies both from its annotation.
    EXPECT_FALSE(first->markerTintColor());
    EXPECT_FALSE(first->glyphImage());
}

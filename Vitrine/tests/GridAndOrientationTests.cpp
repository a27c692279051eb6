/*
 * Pins down how grid sizes, grid positions and screen orientations are read from text and JSON and
 * written back. The tests are mostly tables of input and expected result, where an empty optional
 * stands for refused input. The grid tests go from parsing to cell arithmetic and then to JSON.
 * The orientation tests do the same for a bit mask, which can come from a word, a list of words or
 * a number. Much of their value lies in the odd inputs, which fix exactly how lenient each reader
 * is.
 */
#include <gtest/gtest.h>

#include "CatalogTestSupport.hpp"
#include "Vitrine/Models/GridGeometry.hpp"
#include "Vitrine/Models/Orientation.hpp"

namespace vitrine {
namespace {

using test::decodingError;
using test::fromJSON;

TEST(GridGeometry, DimensionTexts) {
    // The text is split at a lower-case x and empty pieces are dropped, so "x3x2" and "3xx2" still
    // give 3 and 2, while "3x" leaves one piece and is refused. Each piece must be a whole 64-bit
    // number with at most one sign. 9223372036854775808 is one too many, but the lowest negative
    // value still fits.
    struct Case {
        const char* text;
        std::optional<Dimension> expected;
    } cases[] = {
        {"3x2", Dimension{3, 2}},
        {"x3x2", Dimension{3, 2}},
        {"3xx2", Dimension{3, 2}},
        {"3x2x", Dimension{3, 2}},
        {"+3x2", Dimension{3, 2}},
        {"-1x0", Dimension{-1, 0}},
        {"3X2", {}},
        {"3 x 2", {}},
        {"3x", {}},
        {"x", {}},
        {"", {}},
        {"3x2x1", {}},
        {"+-3x2", {}},
        {"+x2", {}},
        {"9223372036854775808x1", {}},
        {"9223372036854775807x-9223372036854775808", Dimension{INT64_MAX, INT64_MIN}},
        {"3.0x2", {}},
        {"1e3x2", {}},
        {"nanx2", {}},
        {"infx1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Dimension::fromRawValue(c.text), c.expected);
    }
    // The original spelling isn't kept: writing the size back drops the plus sign.
    EXPECT_EQ(Dimension::fromRawValue("+3x2")->rawValue(), "3x2");
    // Negative sizes can be read and written, so code that needs real cells has to rely on
    // cellCount, which refuses them.
    EXPECT_EQ((Dimension{-1, 0}).rawValue(), "-1x0");
}

TEST(GridGeometry, CoordinateTexts) {
    // Brackets are trimmed from both ends in any number and needn't match, so "(1,0" is accepted.
    // A bracket inside is not trimmed: "(1,(0))" becomes "1,(0", whose second piece is no number.
    // Empty pieces are dropped as in a size, and spaces are refused.
    struct Case {
        const char* text;
        std::optional<Coordinate> expected;
    } cases[] = {
        {"(1,0)", Coordinate{1, 0}},
        {"1,0", Coordinate{1, 0}},
        {"((1,0))", Coordinate{1, 0}},
        {"(1,0", Coordinate{1, 0}},
        {"(,1,0,)", Coordinate{1, 0}},
        {"( 1,0)", {}},
        {"(1, 0)", {}},
        {"(1;0)", {}},
        {"(1,0,0)", {}},
        {"()", {}},
        {"(1,(0))", {}},
        {"(-2,+3)", Coordinate{-2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Coordinate::fromRawValue(c.text), c.expected);
    }
    EXPECT_EQ((Coordinate{1, 0}).rawValue(), "(1,0)");
}

TEST(GridGeometry, CellsRowByRow) {
    // Three columns and two rows. Cell 4 is one full row of 3 plus 1, so it lies at column 1, row
    // 1. The last valid index is 5, one below the cell count.
    Dimension grid{3, 2};
    EXPECT_EQ(grid.cellCount(), 6);
    EXPECT_EQ(grid.coordinate(0), (Coordinate{0, 0}));
    EXPECT_EQ(grid.coordinate(4), (Coordinate{1, 1}));
    EXPECT_EQ(grid.coordinate(6), std::nullopt);
    EXPECT_EQ(grid.coordinate(-1), std::nullopt);
    // A grid with no columns has no cells, so even index 0 is refused.
    EXPECT_EQ((Dimension{0, 5}).coordinate(0), std::nullopt);
    EXPECT_EQ((Dimension{-1, 2}).cellCount(), std::nullopt);
    // The product doesn't fit in 64 bits, and the result is empty instead of a wrapped number.
    EXPECT_EQ((Dimension{INT64_MAX, 2}).cellCount(), std::nullopt);
}

TEST(GridGeometry, CodedAsTextAndRefusedWhenNotOne) {
    EXPECT_EQ(fromJSON<Dimension>(R"("4x3")"), (Dimension{4, 3}));
    // The raw string needs the delimiter j because the expected text itself contains a closing
    // bracket followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(test::toJSON(std::vector<Coordinate>{{1, 0}}), R"j(["(1,0)"])j");
    auto bad = decodingError<Dimension>(R"("3by2")");
    ASSERT_TRUE(bad);
    // The JSON has the right type, a string, but its content is no grid, and that is reported as
    // corrupted data.
    EXPECT_EQ(bad->kind(), bedrock::DecodingError::Kind::dataCorrupted);
    // Numbers, reals and non-finite values are never read as a grid.
    for (const char* json : {"3", "3.5", "1e400", R"({"x":1})"}) {
        SCOPED_TRACE(json);
        auto error = decodingError<Dimension>(json);
        ASSERT_TRUE(error);
        // The exact kind is left open here. The point is that a present but unsuitable value is
        // never reported as a missing key, which a caller could take for an optional field.
        EXPECT_NE(error->kind(), bedrock::DecodingError::Kind::keyNotFound);
    }
}

TEST(Orientation, Descriptions) {
    // The bits are 2 portrait, 4 upside down, 8 landscape right and 16 landscape left. Both
    // landscape bits together read "Landscape", so 28 = 4 + 8 + 16 has two parts. The special
    // names need an exact match: 30 is "All", but 31 has the extra bit 1 and is listed part by
    // part. Bit 1 alone has no name and gives an empty text.
    struct Case {
        std::uint64_t raw;
        const char* text;
    } cases[] = {
        {0, "None"},
        {2, "Portrait"},
        {6, "Portrait,Portrait Upside Down"},
        {28, "Portrait Upside Down,Landscape"},
        {18, "Portrait,Landscape Left"},
        {10, "Portrait,Landscape Right"},
        {24, "Landscape"},
        {26, "All But Upside Down"},
        {30, "All"},
        {1, ""},
        {31, "Portrait,Portrait Upside Down,Landscape"},
    };
    for (const auto& c : cases) EXPECT_EQ(OrientationMask(c.raw).description(), c.text) << c.raw;
    EXPECT_EQ(OrientationMask::landscape.debugDescription(), "RawValue: 24, Orientations: Landscape");
}

TEST(Orientation, Words) {
    // Case is ignored. "none" is a known word with the value 0, which differs from an unknown or
    // empty word, where there is no mask at all.
    struct Case {
        const char* word;
        std::optional<std::uint64_t> raw;
    } cases[] = {
        {"portrait", 2},          {"PORTRAIT", 2},          {"Portrait", 2},       {"portraitUpsideDown", 4},
        {"landscape", 24},        {"landscapeLeft", 16},    {"landscapeRight", 8}, {"all", 30},
        {"ALLBUTUPSIDEDOWN", 26}, {"allButUpsideDown", 26}, {"none", 0},           {"sideways", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        auto mask = orientationMask(std::string_view(c.word));
        ASSERT_EQ(mask.has_value(), c.raw.has_value());
        if (mask) {
            EXPECT_EQ(mask->rawValue(), *c.raw);
        }
    }
    // A list joins the masks of its words and skips those it doesn't know, so it yields a mask
    // even when nothing matches.
    EXPECT_EQ(orientationMask(std::vector<std::string>{"portrait", "sideways"}), OrientationMask::portrait);
    EXPECT_EQ(orientationMask(std::vector<std::string>{"landscapeLeft", "landscapeRight"}), OrientationMask::landscape);
    EXPECT_EQ(orientationMask(std::vector<std::string>{}), OrientationMask());
}

// decodeOrientations reads from a container under a key, so this small type supplies one to decode
// through.
struct OrientationsHolder {
    std::optional<OrientationMask> mask;
    static OrientationsHolder decode(bedrock::Decoder& decoder) {
        return {decodeOrientations(decoder.container(), "Orientations")};
    }
};

TEST(Orientation, ReaderTakesWordListOrNumber) {
    // An unknown word on its own gives no mask, but the same word in a list gives the empty mask
    // 0. A number is taken as it is, even 1, which names no orientation.
    struct Case {
        const char* json;
        std::optional<std::uint64_t> raw;
    } cases[] = {
        {R"({"Orientations":"landscape"})", 24},
        {R"({"Orientations":["portrait"]})", 2},
        {R"({"Orientations":26})", 26},
        {R"({"Orientations":"bogus"})", std::nullopt},
        {R"({"Orientations":["bogus"]})", 0},
        {R"({"Orientations":[]})", 0},
        {R"({"Orientations":1})", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto mask = fromJSON<OrientationsHolder>(c.json).mask;
        ASSERT_EQ(mask.has_value(), c.raw.has_value());
        if (mask) {
            EXPECT_EQ(mask->rawValue(), *c.raw);
        }
    }
    // The kinds differ on purpose. A missing key is an error here, unlike an unknown word. -2 is a
    // whole number that an unsigned mask can't hold, so the data is corrupted, while true and 2.5
    // have the wrong type.
    struct Failure {
        const char* json;
        bedrock::DecodingError::Kind kind;
    } failures[] = {
        {R"({})", bedrock::DecodingError::Kind::keyNotFound},
        {R"({"Orientations":true})", bedrock::DecodingError::Kind::typeMismatch},
        {R"({"Orientations":-2})", bedrock::DecodingError::Kind::dataCorrupted},
        {R"({"Orientations":2.5})", bedrock::DecodingError::Kind::typeMismatch},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.json);
        auto error = decodingError<OrientationsHolder>(f.json);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), f.kind);
    }
}

TEST(Orientation, MaskOfOneOrientationAndCoding) {
    // An unknown orientation maps to every orientation and not to none, so it doesn't rule any
    // out.
    EXPECT_EQ(OrientationMask::fromOrientation(InterfaceOrientation::unknown), OrientationMask::all);
    EXPECT_EQ(OrientationMask::fromOrientation(InterfaceOrientation::portrait).rawValue(), 2u);
    EXPECT_EQ(OrientationMask::fromOrientation(InterfaceOrientation::portraitUpsideDown).rawValue(), 4u);
    EXPECT_EQ(OrientationMask::fromOrientation(InterfaceOrientation::landscapeRight).rawValue(), 8u);
    EXPECT_EQ(OrientationMask::fromOrientation(InterfaceOrientation::landscapeLeft).rawValue(), 16u);
    // A mask is written as its number. Reading one on its own accepts only a number as well, which
    // is why the word "landscape" fails below; words are understood only by decodeOrientations.
    EXPECT_EQ(test::toJSON(std::vector<OrientationMask>{OrientationMask::landscape}), "[24]");
    EXPECT_EQ(fromJSON<OrientationMask>("24"), OrientationMask::landscape);
    EXPECT_EQ(fromJSON<OrientationMask>("1").rawValue(), 1u);
    EXPECT_TRUE(decodingError<OrientationMask>(R"("landscape")"));
    EXPECT_EQ(allInterfaceOrientations[3], InterfaceOrientation::landscapeLeft);
    EXPECT_EQ(OrientationMask::fromInterfaceOrientationMask(orbis::ui::orientations::landscape),
              OrientationMask::landscape);
}

}  // namespace
}  // namespace vitrine

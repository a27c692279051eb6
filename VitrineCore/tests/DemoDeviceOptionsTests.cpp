/*
 * Pins how DemoDeviceOptions is read from a bedrock Dictionary and written back as JSON. Absent
 * and null keys leave a field unset, and unset fields are left out of the encoded text. Two
 * failures are kept apart: a value of the wrong kind under a known key throws DecodingError, while
 * a value that JSON has no form for throws FormatError.
 */
#include <gtest/gtest.h>

#include <limits>

#include "BedrockValue/Coding.hpp"
#include "BedrockValue/TextFormats.hpp"
#include "VitrineCore/DemoDeviceOptions.hpp"

namespace {

using bedrock::Dictionary;
using vitrinecore::DemoDeviceOptions;

TEST(DemoDeviceOptionsTest, ReadsTheDaemonsDictionary) {
    EXPECT_EQ(DemoDeviceOptions(Dictionary{}), DemoDeviceOptions());

    DemoDeviceOptions expected;
    expected.storeID = "R001";
    expected.enableOnDeviceUnenroll = true;
    // The key extra matches no field and is ignored rather than refused.
    EXPECT_EQ(DemoDeviceOptions(Dictionary{{"enable_on_device_unenroll", true}, {"store_id", "R001"}, {"extra", 7}}),
              expected);

    // The flags alternate between true and false, so a field read from its neighbour's key would
    // show: enable_on_device_reset is false between two true ones.
    DemoDeviceOptions all(Dictionary{{"hq_id", "HQ"},
                                     {"store_id", "S"},
                                     {"store_program", "P"},
                                     {"support_model_code", "C"},
                                     {"support_model_details", "D"},
                                     {"country", "GB"},
                                     {"enable_cellular_support", true},
                                     {"enable_on_device_unlock", false},
                                     {"enable_on_device_logs", true},
                                     {"enable_on_device_reset", false},
                                     {"enable_on_device_unenroll", true},
                                     {"store_id_null", nullptr}});
    EXPECT_EQ(all.hqID, "HQ");
    EXPECT_EQ(all.supportModelDetails, "D");
    EXPECT_EQ(all.enableCellularSupport, true);
    EXPECT_EQ(all.enableOnDeviceReset, false);
    EXPECT_EQ(DemoDeviceOptions(Dictionary{{"country", nullptr}}), DemoDeviceOptions()) << "null is absent";
}

TEST(DemoDeviceOptionsTest, ValuesOfTheWrongKindFailTheWholeConversion) {
    // Nothing is coerced: 1 is no boolean and 42 is no text. The valid country beside the bad
    // store_id does not rescue the object, as the constructor throws instead of leaving one field
    // unset.
    for (const Dictionary& dictionary :
         {Dictionary{{"enable_on_device_unenroll", "yes"}}, Dictionary{{"enable_on_device_logs", 1}},
          Dictionary{{"store_id", 42}, {"country", "GB"}}, Dictionary{{"country", Dictionary{}}}}) {
        SCOPED_TRACE(bedrock::describe(bedrock::Value(dictionary)));
        // The braces matter: with parentheses this statement would declare a default-constructed
        // variable named dictionary and test nothing.
        EXPECT_THROW(DemoDeviceOptions{dictionary}, bedrock::DecodingError);
    }
}

TEST(DemoDeviceOptionsTest, ValuesJSONCannotHoldAreAnErrorNotACrash) {
    // The last dictionary hides its date inside an array, so the check has to reach nested values
    // as well as top-level ones.
    for (const Dictionary& dictionary :
         {Dictionary{{"since", bedrock::Date{0}}}, Dictionary{{"blob", bedrock::Data{0xff}}},
          Dictionary{{"ratio", std::numeric_limits<double>::infinity()}},
          Dictionary{{"list", bedrock::Array{bedrock::Date{1}}}}}) {
        SCOPED_TRACE(bedrock::describe(bedrock::Value(dictionary)));
        EXPECT_THROW(DemoDeviceOptions{dictionary}, bedrock::FormatError);
    }
}

TEST(DemoDeviceOptionsTest, EncodesOnlyWhatIsSet) {
    EXPECT_EQ(bedrock::JSONEncoder().encodeToString(DemoDeviceOptions()), "{}");
    DemoDeviceOptions options;
    options.country = "GB";
    const std::string json = bedrock::JSONEncoder().encodeToString(options);
    EXPECT_EQ(json, R"({"country":"GB"})");
    EXPECT_EQ(bedrock::JSONDecoder().decode<DemoDeviceOptions>(std::string_view(json)), options);
}

}  // namespace

/*
 * Walks property lookup through four stages in a temporary folder: no data, DMI files alone, a
 * facts file over them, and a facts file that does not parse. The sources are static state, so the
 * last line resets them for whatever runs next in the process.
 */
#include <gtest/gtest.h>

#include "Sysoracle/Sysoracle.hpp"
#include "TestSupport.hpp"

using sysoracle::Sysoracle;
using vitrine::testing::TemporaryDirectory;
using vitrine::testing::writeFile;

TEST(Sysoracle, FactsFileFirstThenDMIForTheTwoFirmwarePropertiesElseNone) {
    TemporaryDirectory folder;
    const auto facts = folder / "Device.plist";
    const auto dmi = folder / "dmi";
    std::filesystem::create_directories(dmi);
    Sysoracle::setSources(facts, dmi);

    EXPECT_EQ(Sysoracle::valueForProperty("SerialNumber"), std::nullopt);  // nothing anywhere
    writeFile(dmi / "product_serial", "PF3X9ZQ\n");
    writeFile(dmi / "product_name", "ThinkCentre M75q\n");
    // The answer comes without the newline written above, and without another setSources() call
    // after the file appeared.
    EXPECT_EQ(Sysoracle::valueForProperty("SerialNumber"), "PF3X9ZQ");
    EXPECT_EQ(Sysoracle::deviceMarketingName(), "ThinkCentre M75q");
    EXPECT_EQ(Sysoracle::valueForProperty("ModelIdentifier"), std::nullopt);

    writeFile(facts, R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>SerialNumber</key><string>DEMO-0042</string>
<key>ModelIdentifier</key><string>Kiosk1,1</string>
<key>marketing-name</key><integer>7</integer>
</dict></plist>)");
    EXPECT_EQ(Sysoracle::valueForProperty("SerialNumber"), "DEMO-0042");
    EXPECT_EQ(Sysoracle::valueForProperty("ModelIdentifier"), "Kiosk1,1");
    EXPECT_EQ(Sysoracle::deviceMarketingName(), "ThinkCentre M75q");  // not a text: DMI answers

    // A facts file that cannot be parsed counts as one without answers.
    writeFile(facts, "not a property list");
    EXPECT_EQ(Sysoracle::valueForProperty("SerialNumber"), "PF3X9ZQ");
    Sysoracle::setSources(std::nullopt, std::nullopt);
}

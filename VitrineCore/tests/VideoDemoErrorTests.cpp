/*
 * Pins down what users and callers see of the video demo errors: the numeric code, the message,
 * and whether the error may be ignored. The English message format doubles as the lookup key for
 * translations, so rewording one also detaches its catalogue entry. The translation test changes
 * the main bundle and the LANGUAGE variable, both process-wide, and puts them back at its end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "GettextCatalog.hpp"
#include "Orbis/Bundle.hpp"
#include "TestSupport.hpp"
#include "VitrineCore/PlayerTimeControlStatus.hpp"
#include "VitrineCore/VideoDemoError.hpp"

namespace {

using vitrinecore::VideoDemoError;
using Case = VideoDemoError::Case;

TEST(VideoDemoErrorTest, EachCaseHasItsMessageCodeAndIgnorability) {
    struct Row {
        VideoDemoError error;
        std::int64_t code;
        const char* message;
    };
    // Codes 0 to 9 each belong to one case; code 2 has two rows to try awkward arguments. An empty
    // key still gets its quotes, a "%@" inside a key is inserted as plain text and not filled in
    // again, and a URL keeps its escapes, as in a%20b.
    const Row rows[] = {
        {VideoDemoError::fileNotFound("intro.mp4"), 0, "Could not find file 'intro.mp4'"},
        {VideoDemoError::videoFileNotFound(*orbis::URL::parse("file:///var/videos/a%20b.mp4")), 1,
         "Could not find video at 'file:///var/videos/a%20b.mp4'"},
        {VideoDemoError::invalidPListKey(""), 2, "The plist key '' is invalid"},
        {VideoDemoError::invalidPListKey("50%@ off"), 2, "The plist key '50%@ off' is invalid"},
        {VideoDemoError::videoEntryNotFound(), 3, "No Video Entry Found"},
        {VideoDemoError::invalidPList(), 4, "Invalid plist: not a dictionary"},
        {VideoDemoError::missingVideoURLEntry(), 5,
         "Missing `landscapeVideoURL` or `portraitVideoURL`. You must define at least one"},
        {VideoDemoError::invalidDeviceSpec(), 6, "Invalid `modelIdentifiers` or `OrbisUserInterfaceIdiom` key"},
        {VideoDemoError::invalidHourFormat(), 7, "Hours must be specified using HH:MM syntax (24-hours based)"},
        {VideoDemoError::inconsistentOpenHours(), 8,
         "Invalid OpenHours: must have closeAt > openAt + inactivityDelayMinutes"},
        {VideoDemoError::missingBrightnessValue(), 9,
         "Settings includes a MaxBrightness entry, but it lacks a BrightnessPercentage entry."},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.error.errorCode(), row.code);
        EXPECT_EQ(row.error.localizedDescription(), row.message);
        EXPECT_STREQ(row.error.what(), row.message);
        // Only a missing file may be ignored; a missing video, although similar, may not.
        EXPECT_EQ(row.error.ignorable(), row.error.errorCase() == Case::fileNotFound) << row.message;
    }
}

TEST(VideoDemoErrorTest, MessagesAreTranslatedThroughTheMainBundle) {
    vitrine::testing::TemporaryDirectory bundle;
    // This is the usual gettext layout, with the language as a directory. The key holds the
    // placeholder, so the lookup happens before the file name is inserted.
    vitrine::testing::writeFile(
        bundle / "locale/de/LC_MESSAGES/Localizable.mo",
        vitrine::testing::compiledCatalog({{"No Video Entry Found", "Kein Videoeintrag gefunden"},
                                           {"Could not find file '%@'", "Datei '%@' nicht gefunden"}}));
    orbis::Bundle::setMain(orbis::Bundle(bundle.path()));
    const char* old = std::getenv("LANGUAGE");
    // The value is copied because the pointer from getenv may not survive the setenv below.
    std::string saved = old ? old : "";
    setenv("LANGUAGE", "de", 1);

    EXPECT_EQ(VideoDemoError::videoEntryNotFound().localizedDescription(), "Kein Videoeintrag gefunden");
    EXPECT_EQ(VideoDemoError::fileNotFound("a.mp4").localizedDescription(), "Datei 'a.mp4' nicht gefunden");
    // The catalogue has no entry for this message, so the English text is used.
    EXPECT_EQ(VideoDemoError::invalidPList().localizedDescription(), "Invalid plist: not a dictionary");

    // The old pointer is only tested for null here, which tells a variable that was unset from one
    // that was set but empty.
    old ? setenv("LANGUAGE", saved.c_str(), 1) : unsetenv("LANGUAGE");
    orbis::Bundle::setMain(std::nullopt);
}

TEST(PlayerTimeControlStatusTest, Describes) {
    using vitrinecore::PlayerTimeControlStatus;
    EXPECT_EQ(description(PlayerTimeControlStatus::paused), "Paused");
    EXPECT_EQ(description(PlayerTimeControlStatus::waitingToPlayAtSpecifiedRate), "Waiting To Play At Specified Rate");
    EXPECT_EQ(description(PlayerTimeControlStatus::playing), "Playing");
}

}  // namespace

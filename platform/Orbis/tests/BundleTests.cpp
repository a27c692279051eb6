/*
 * Checks how a bundle directory is read and how bundles are located. The fixture lays out a fresh
 * bundle in a temporary directory for each of its tests, with an information dictionary, resources
 * and compiled gettext catalogs, and the tests open it by path. The remaining tests deal with the
 * main bundle, which is shared by the whole process, so those that replace it clear it again
 * before they end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "GettextCatalog.hpp"
#include "Orbis/Bundle.hpp"
#include "ScopedEnvironment.hpp"
#include "TestSupport.hpp"

namespace {

namespace fs = std::filesystem;
using orbis::Bundle;
using vitrine::testing::compiledCatalog;
using vitrine::testing::TemporaryDirectory;
using vitrine::testing::writeFile;

// The version numbers are string elements and must come back as text, while LPKit-AppID is an
// integer element and must come back as a number.
constexpr const char* kInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>BundleIdentifier</key><string>com.example.bundle</string>
  <key>BundleShortVersionString</key><string>1.2.3</string>
  <key>BundleVersion</key><string>45</string>
  <key>BundleExecutable</key><string>example</string>
  <key>Environment</key><string>QA</string>
  <key>LPKit-AppID</key><integer>7</integer>
</dict></plist>)";

class BundleTest : public ::testing::Test {
protected:
    // Resources are placed directly in the bundle and under Resources, so both places have to be
    // searched. The catalogs overlap on purpose: fr_CA lacks a key that fr has, and one German
    // text exists in the Errors table alone.
    void SetUp() override {
        writeFile(dir / "Info.plist", kInfo);
        writeFile(dir / "MockExhibd.plist", "<plist><dict/></plist>");
        writeFile(dir / "Resources" / "countries.json", "[]");
        // A resource may be a directory, and the lookup has to find it just like a file.
        fs::create_directories(dir / "Model.momd");
        writeFile(dir / "locale/fr/LC_MESSAGES/Localizable.mo",
                  compiledCatalog({{"Yes", "Oui"}, {"No Store Selected", "Aucun magasin"}}));
        writeFile(dir / "locale/fr_CA/LC_MESSAGES/Localizable.mo", compiledCatalog({{"Yes", "Oui (CA)"}}));
        writeFile(dir / "locale/de/LC_MESSAGES/Localizable.mo", compiledCatalog({{"Yes", "Ja"}}));
        writeFile(dir / "locale/de/LC_MESSAGES/Errors.mo", compiledCatalog({{"No Video Entry Found", "Kein Video"}}));
        // Deliberately unreadable as a catalog: a lookup in Spanish must fall back to the key
        // instead of failing.
        writeFile(dir / "locale/es/LC_MESSAGES/Localizable.mo", "not a catalog");
    }

    TemporaryDirectory dir;
};

TEST_F(BundleTest, ReadsTheInformationDictionary) {
    const Bundle bundle(dir.path());
    ASSERT_TRUE(bundle.infoDictionary());
    EXPECT_EQ(bundle.bundleIdentifier(), "com.example.bundle");
    EXPECT_EQ(bundle.shortVersion(), "1.2.3");
    EXPECT_EQ(bundle.buildVersion(), "45");
    EXPECT_EQ(bundle.executableName(), "example");
    // Asserted rather than expected, because the pointer is dereferenced next.
    ASSERT_NE(bundle.object("Environment"), nullptr);
    EXPECT_EQ(*bundle.object("Environment"), bedrock::Value("QA"));
    EXPECT_EQ(*bundle.object("LPKit-AppID"), bedrock::Value(7));
    EXPECT_EQ(bundle.object("Missing"), nullptr);
}

TEST_F(BundleTest, AMissingOrBrokenInformationDictionaryIsNone) {
    // No value means the file is not written at all, while an empty string writes an empty file.
    // The array case is well-formed XML whose root has the wrong type.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"missing", std::nullopt},
        {"garbage", "<plist><dict><key>a</key>"},
        {"not a dictionary", "<plist><array/></plist>"},
        {"empty", ""},
    };
    for (const auto& [name, contents] : cases) {
        SCOPED_TRACE(name);
        TemporaryDirectory folder;
        if (contents) writeFile(folder / "Info.plist", *contents);
        const Bundle bundle(folder.path());
        EXPECT_FALSE(bundle.infoDictionary());
        EXPECT_FALSE(bundle.bundleIdentifier());
        EXPECT_FALSE(bundle.shortVersion());
        // Looking up a key without a dictionary gives null, the same answer as for a key that is
        // not there.
        EXPECT_EQ(bundle.object("BundleIdentifier"), nullptr);
    }
}

TEST_F(BundleTest, FindsResources) {
    const Bundle bundle(dir.path());
    // An empty extension means the name already carries it, as in "MockExhibd.plist". An empty
    // name with an empty extension finds nothing, not the bundle directory itself.
    const std::pair<std::pair<const char*, const char*>, std::optional<fs::path>> cases[] = {
        {{"MockExhibd", "plist"}, dir / "MockExhibd.plist"},
        {{"countries", "json"}, dir / "Resources" / "countries.json"},
        {{"Model", "momd"}, dir / "Model.momd"},
        {{"MockExhibd.plist", ""}, dir / "MockExhibd.plist"},
        {{"RefreshDevicesResponse", "json"}, std::nullopt},
        {{"../outside", "json"}, std::nullopt},
        {{"", ""}, std::nullopt},
    };
    for (const auto& [query, expected] : cases) {
        SCOPED_TRACE(std::string(query.first) + "." + query.second);
        EXPECT_EQ(bundle.url(query.first, query.second), expected);
    }
}

TEST_F(BundleTest, LocalizedStringsFollowThePreferredLanguages) {
    const Bundle bundle(dir.path());
    struct Case {
        const char* languages;
        const char* key;
        const char* table;
        const char* expected;
    };
    // LANGUAGE lists languages in order of preference, separated by colons. A regional catalog is
    // asked before its base language: fr_CA has its own "Yes", but "No Store Selected" comes from
    // fr. When nothing matches, the key is returned. An empty table name means Localizable, so the
    // text in Errors is not found without naming that table.
    const Case cases[] = {
        {"fr", "Yes", "", "Oui"},
        {"fr_CA", "Yes", "", "Oui (CA)"},
        {"fr_CA", "No Store Selected", "", "Aucun magasin"},  // falls back to fr
        {"fr_BE", "Yes", "", "Oui"},
        {"fr", "Unknown key", "", "Unknown key"},
        {"it:de", "Yes", "", "Ja"},   // no Italian catalog
        {"en:fr", "Yes", "", "Yes"},  // English needs no catalog
        {"es", "Yes", "", "Yes"},     // broken catalog
        {"de", "No Video Entry Found", "Errors", "Kein Video"},
        {"de", "No Video Entry Found", "", "No Video Entry Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.languages) + " " + c.key);
        // The bundle was made before the loop, so the languages must be read at each lookup and
        // not when the bundle is opened.
        ScopedEnvironment languages("LANGUAGE", c.languages);
        EXPECT_EQ(bundle.localizedString(c.key, c.table), c.expected);
    }
}

TEST_F(BundleTest, CopiesShareOneBundle) {
    const Bundle bundle(dir.path());
    const Bundle copy = bundle;
    EXPECT_EQ(copy, bundle);
    // Compares addresses, not contents: a copy refers to the same dictionary object rather than
    // holding its own.
    EXPECT_EQ(&copy.infoDictionary(), &bundle.infoDictionary());
}

TEST(BundleMainTests, MainBundleSitsBesideTheExecutableUnlessSet) {
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    // Drops any main bundle set earlier, so that main() has to work out its default location.
    Bundle::setMain(std::nullopt);
    {
        ScopedEnvironment unset("VITRINE_BUNDLE", nullptr);
        EXPECT_EQ(Bundle::main().path(), exe.parent_path() / (exe.filename().string() + ".bundle"));
    }
    TemporaryDirectory dir;
    writeFile(dir / "Info.plist", kInfo);
    {
        ScopedEnvironment set("VITRINE_BUNDLE", dir.path().c_str());
        // Cleared after the variable is set, so the next call to main() is worked out with the new
        // value.
        Bundle::setMain(std::nullopt);
        EXPECT_EQ(Bundle::main().path(), dir.path());
        EXPECT_EQ(Bundle::main().bundleIdentifier(), "com.example.bundle");
    }
    // An explicitly set bundle is used even though its directory does not exist. It simply has no
    // information dictionary.
    Bundle::setMain(Bundle(dir / "elsewhere"));
    EXPECT_EQ(Bundle::main().path(), dir / "elsewhere");
    EXPECT_FALSE(Bundle::main().infoDictionary());
    Bundle::setMain(std::nullopt);
}

TEST(BundleMainTests, FindsBundlesByIdentifier) {
    TemporaryDirectory dir;
    writeFile(dir / "Info.plist", kInfo);
    Bundle::setMain(Bundle(dir.path()));
    // The main bundle is found by its identifier wherever it lies, here in a temporary directory.
    EXPECT_EQ(Bundle::withIdentifier("com.example.bundle"), Bundle(dir.path()));

    // A bundle beside the executable.
    const fs::path beside = fs::read_symlink("/proc/self/exe").parent_path() / "OrbisBundleTests-Fixture.bundle";
    writeFile(beside / "Info.plist",
              "<plist><dict><key>BundleIdentifier</key><string>com.example.beside</string></dict></plist>");
    EXPECT_EQ(Bundle::withIdentifier("com.example.beside"), Bundle(beside));
    EXPECT_FALSE(Bundle::withIdentifier("com.example.nowhere"));
    // This folder lies beside the executable, outside the temporary directory, so it must be
    // removed by hand. The checks above are EXPECTs, which let the cleanup run even when one
    // fails.
    fs::remove_all(beside);
    Bundle::setMain(std::nullopt);
}

// containing() takes an address in loaded code and picks the bundle of the program or library that
// holds it. The functions passed here serve as addresses and are not called.
TEST(BundleMainTests, ALibrarysBundleSitsBesideTheLibrary) {
    // Code of the test program itself belongs to the main bundle.
    EXPECT_EQ(Bundle::containing(reinterpret_cast<const void*>(&compiledCatalog)), Bundle::main());
    // Code of liborbis belongs to orbis.bundle beside it.
    const Bundle library = Bundle::containing(reinterpret_cast<const void*>(&Bundle::main));
    EXPECT_EQ(library.path().filename(), "orbis.bundle");
    EXPECT_TRUE(fs::exists(library.path().parent_path() / "liborbis.so"));
}

}  // namespace

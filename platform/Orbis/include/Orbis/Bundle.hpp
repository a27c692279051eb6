#pragma once
// A bundle: a resource folder holding an information dictionary, resources
// and the catalogs of localised texts.
//
//   <name>.bundle/Info.plist                         the information dictionary
//   <name>.bundle/<resource>.<extension>             resources (also Resources/)
//   <name>.bundle/locale/<lang>/LC_MESSAGES/<table>.mo   gettext catalogs
//
// The main bundle is the program's: $VITRINE_BUNDLE, else
// <folder of the executable>/<executable name>.bundle. A shared library's
// bundle sits beside the library file as <library name>.bundle
// (libFoo.so -> Foo.bundle). A bundle whose folder is missing still exists: it
// has no information dictionary and no resources.
//
// Bundle is a cheap handle; copies share the information dictionary (read
// once) and the loaded catalogs. Safe to use from any thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "BedrockValue/Value.hpp"

namespace orbis {

class Bundle {
public:
    explicit Bundle(std::filesystem::path path);

    static Bundle main();
    // Replaces the main bundle (tests); nullopt restores the default.
    static void setMain(std::optional<Bundle> bundle);
    // The main bundle or a bundle beside the executable or beside a loaded
    // library whose BundleIdentifier is `identifier`.
    static std::optional<Bundle> withIdentifier(std::string_view identifier);
    // The bundle of the library (or program) whose code holds `address`.
    static Bundle containing(const void* address);

    const std::filesystem::path& path() const;

    // Info.plist; none when it is missing, unreadable or not a dictionary.
    const std::optional<bedrock::Dictionary>& infoDictionary() const;
    // The information value under the key; nullptr when there is none.
    const bedrock::Value* object(std::string_view forInfoDictionaryKey) const;
    // Text values of the information dictionary; none when absent or not text.
    std::optional<std::string> bundleIdentifier() const;  // BundleIdentifier
    std::optional<std::string> shortVersion() const;      // BundleShortVersionString
    std::optional<std::string> buildVersion() const;      // BundleVersion
    std::optional<std::string> executableName() const;    // BundleExecutable

    // The resource file "<forResource>.<withExtension>" (no dot when the
    // extension is empty), in the bundle folder or its Resources/ folder.
    std::optional<std::filesystem::path> url(std::string_view forResource, std::string_view withExtension = {}) const;

    // The translation of `key` (the English text or an identifier) in the
    // table (default "Localizable") for the first preferred language that has
    // one; the key itself when none does.
    std::string localizedString(std::string_view key, std::string_view table = {}) const;

    friend bool operator==(const Bundle& a, const Bundle& b) { return a.path() == b.path(); }

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace orbis

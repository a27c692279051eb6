#pragma once
// The staff PIN that guards the status menu's destructive actions and the
// log export. The managed configuration may hold it, never in the clear, as
//
//   StaffPIN = { salt = <hex>, hash = <hex>, iterations = <integer> }
//
// where hash is PBKDF2-HMAC-SHA256 of the PIN with the salt, 32 bytes. No
// entry: no PIN is asked. An entry that cannot be read guards everything
// (no PIN matches it), so a broken configuration never opens the actions.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BedrockValue/Value.hpp"

namespace orbis {
class UserDefaults;
}

namespace vitrine {

class StaffPIN {
public:
    static constexpr const char* configurationKey = "StaffPIN";
    static constexpr std::int64_t defaultIterations = 100000;

    // The PIN of the managed configuration; none when it holds no entry.
    static std::optional<StaffPIN> configured();
    // From a configuration entry; an unreadable one matches no PIN.
    static StaffPIN fromEntry(const bedrock::Value& entry);
    // An entry for `pin` with a fresh random salt (for provisioning tools and tests).
    static bedrock::Dictionary makeEntry(const std::string& pin, std::int64_t iterations = defaultIterations);

    // Compared in constant time. Text with a control character never matches.
    bool matches(const std::string& pin) const;

private:
    std::vector<unsigned char> salt_;
    std::vector<unsigned char> hash_;
    std::int64_t iterations_ = 0;
    bool valid_ = false;
};

// Wrong PINs entered in a row, kept in the user defaults so that a restart
// does not clear them. After `freeAttempts` wrong entries every entry waits
// for a lock: 30 seconds, twice as long after each further wrong entry (at
// most a day). A right PIN clears the count. Time comes from orbis::Clock.
// The count is on disk before a PIN is checked: when it cannot be stored (a
// full disk), no PIN is checked at all, so a restart never buys a guess.
class StaffPINAttempts {
public:
    static constexpr int freeAttempts = 5;
    static constexpr double firstLockSeconds = 30;
    static constexpr double longestLockSeconds = 24 * 60 * 60;
    static constexpr const char* failuresKey = "StaffPINFailures";
    static constexpr const char* lockedAtKey = "StaffPINLockedAt";

    // unavailable: the count could not be stored, so the PIN was not checked.
    enum class Outcome { accepted, refused, locked, unavailable };

    // The standard user defaults unless given.
    StaffPINAttempts();
    explicit StaffPINAttempts(orbis::UserDefaults& defaults);

    // Checks `entered` unless entries are locked or the count cannot be
    // stored; every refusal is in the log database before the answer (never
    // the text entered).
    Outcome attempt(const StaffPIN& pin, const std::string& entered);

    int failures() const;
    // Seconds until entries are taken again; 0 when they are.
    double secondsLocked() const;

private:
    orbis::UserDefaults& defaults_;
};

}  // namespace vitrine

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

#include "Bedrock/Value.hpp"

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

    // Compared in constant time.
    bool matches(const std::string& pin) const;

private:
    std::vector<unsigned char> salt_;
    std::vector<unsigned char> hash_;
    std::int64_t iterations_ = 0;
    bool valid_ = false;
};

}  // namespace vitrine

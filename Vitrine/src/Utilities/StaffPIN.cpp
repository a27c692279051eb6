/*
 * Checks an entered PIN against a salted PBKDF2 hash from the managed configuration and slows down
 * repeated wrong entries. StaffPIN parses and verifies one configured entry, while
 * StaffPINAttempts keeps the number of failures and the time of the lock in user defaults, so that
 * both outlast the process. attempt() joins the two: it asks secondsLocked(), stores the try as a
 * failure, and only then calls matches(), clearing the count on success.
 */
#include "Vitrine/Utilities/StaffPIN.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Bedrock/Digest.hpp"
#include "Chronicle/Logger.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/CryptoLibrary.hpp"
#include "Orbis/ManagedConfiguration.hpp"
#include "Orbis/Random.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Vitrine/Logger.hpp"

namespace vitrine {
namespace {

// In bytes. matches() compares exactly this many, so the stored hash must have this length too.
constexpr std::size_t hashLength = 32;
// Bounds the time one check can take and keeps a configured count within int for the cast in
// derive().
constexpr std::int64_t maximumIterations = 10'000'000;

// Takes digits in either letter case, without prefix or separators; an odd length or a foreign
// character gives none for the whole text. "1f" becomes 1 * 16 + 15 = 31. Empty text gives an
// empty vector, which fromEntry() turns down by its size.
std::optional<std::vector<unsigned char>> fromHex(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        for (char c : text.substr(i, 2)) {
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        bytes.push_back(static_cast<unsigned char>(value));
    }
    return bytes;
}

// Throws the bedrock::DigestError when the key cannot be derived.
std::vector<unsigned char> derive(const std::string& pin, const std::vector<unsigned char>& salt,
                                  std::int64_t iterations) {
    return bedrock::digest::pbkdf2SHA256(pin, salt, static_cast<int>(iterations), hashLength).get();
}

}  // namespace

// None means that no entry is configured. An entry that is present but malformed comes back as a
// StaffPIN that matches nothing, so the two cases stay distinct.
std::optional<StaffPIN> StaffPIN::configured() {
    auto configuration = orbis::ManagedConfiguration::shared().current();
    if (!configuration) return std::nullopt;
    const bedrock::Value* entry = configuration->find(configurationKey);
    if (!entry) return std::nullopt;
    return fromEntry(*entry);
}

StaffPIN StaffPIN::fromEntry(const bedrock::Value& entry) {
    StaffPIN pin;
    const bedrock::Dictionary* fields = entry.asDictionary();
    if (!fields) return pin;
    const bedrock::Value* salt = fields->find("salt");
    const bedrock::Value* hash = fields->find("hash");
    const bedrock::Value* iterations = fields->find("iterations");
    if (!salt || !hash || !salt->asText() || !hash->asText()) return pin;
    auto saltBytes = fromHex(*salt->asText());
    auto hashBytes = fromHex(*hash->asText());
    // A missing count takes the default, but one that is present and not an integer becomes 0 and
    // fails the range check below.
    const std::int64_t rounds = iterations ? iterations->asInteger().value_or(0) : defaultIterations;
    // Checked in full before a member is set: a salt of at least 8 bytes (16 hex digits), a hash
    // of 32 bytes (64 digits) and 1 to 10,000,000 rounds.
    if (!saltBytes || saltBytes->size() < 8 || !hashBytes || hashBytes->size() != hashLength || rounds < 1 ||
        rounds > maximumIterations)
        return pin;
    pin.salt_ = std::move(*saltBytes);
    pin.hash_ = std::move(*hashBytes);
    pin.iterations_ = rounds;
    pin.valid_ = true;
    return pin;
}

bedrock::Dictionary StaffPIN::makeEntry(const std::string& pin, std::int64_t iterations) {
    // Each entry gets its own random salt, so the same PIN in two entries gives different hashes.
    // The fields are written in the form fromEntry() reads. A key that cannot be derived ends this
    // call with an exception.
    std::vector<unsigned char> salt(16);
    orbis::randomBytes(salt.data(), salt.size());
    bedrock::Dictionary entry;
    entry.set("salt", bedrock::Value(bedrock::digest::hex(salt)));
    entry.set("hash", bedrock::Value(bedrock::digest::hex(derive(pin, salt, iterations))));
    entry.set("iterations", bedrock::Value(iterations));
    return entry;
}

bool StaffPIN::matches(const std::string& pin) const {
    if (!valid_) return false;
    // Refused before hashing: PBKDF2 takes the bytes whole, so a stray NUL or
    // line end would otherwise be part of the PIN.
    const bool hasControl = std::any_of(pin.begin(), pin.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
    if (hasControl) return false;
    // A key that cannot be derived counts as no match, so attempt() sees a wrong entry and not an
    // exception.
    try {
        const auto derived = derive(pin, salt_, iterations_);
        // Both buffers hold hashLength bytes: derive() asks for that many, and fromEntry() accepts
        // no other size.
        return orbis::constantTimeEqual(derived.data(), hash_.data(), hashLength);
    } catch (const std::exception& error) {
        logger().error(error, "A staff PIN could not be checked");
        return false;
    }
}

StaffPINAttempts::StaffPINAttempts() : defaults_(orbis::UserDefaults::standard()) {}

StaffPINAttempts::StaffPINAttempts(orbis::UserDefaults& defaults) : defaults_(defaults) {}

int StaffPINAttempts::failures() const {
    // Clamped, so that a negative or huge stored number can overflow neither the int nor the + 1
    // in attempt().
    return static_cast<int>(std::clamp<std::int64_t>(defaults_.integer(failuresKey).value_or(0), 0, 1'000'000));
}

double StaffPINAttempts::secondsLocked() const {
    const int failed = failures();
    if (failed < freeAttempts) return 0;
    const auto lockedAt = defaults_.date(lockedAtKey);
    if (!lockedAt) return 0;
    // Doubles with each failure past freeAttempts: reaching it gives firstLockSeconds, three
    // failures more give 8 times that, up to longestLockSeconds. The cap on the exponent keeps the
    // power small for very high counts.
    const double length =
        std::min(longestLockSeconds, firstLockSeconds * std::exp2(std::min(failed - freeAttempts, 32)));
    // With a length of 60, 20 seconds passed leave 40; a clock set back by 100 seconds gives 160,
    // which is clamped to 60.
    const double passed = orbis::Clock::current().now().timeIntervalSince(*lockedAt);
    // A clock set back never shortens the lock nor makes it longer than it was.
    return std::clamp(length - passed, 0.0, length);
}

StaffPINAttempts::Outcome StaffPINAttempts::attempt(const StaffPIN& pin, const std::string& entered) {
    // A refusal is in the database before it is answered: a process killed
    // right after still shows every one.
    const auto refuse = [](const char* text, Outcome outcome, bedrock::Dictionary info) {
        logger().info(text, std::move(info));
        chronicle::Logger::flush();
        return outcome;
    };
    // A try made during the lock is refused without being counted, so it neither lengthens nor
    // restarts the lock.
    if (const double left = secondsLocked(); left > 0)
        return refuse("A staff PIN was refused: entries are locked", Outcome::locked,
                      {{"failures", failures()}, {"secondsLocked", std::ceil(left)}});

    // Counted as wrong, and stored, before it is checked.
    const std::optional<bedrock::Value> countBefore = defaults_.object(failuresKey);
    // Both values are kept as stored, not as clamped by failures(), for putting them back if the
    // store fails.
    const std::optional<bedrock::Value> lockBefore = defaults_.object(lockedAtKey);
    const int before = failures();
    const int failed = before + 1;
    defaults_.set(failuresKey, bedrock::Value(static_cast<std::int64_t>(failed)));
    // From freeAttempts on, each counted entry starts the lock again from now.
    if (failed >= freeAttempts) defaults_.set(lockedAtKey, bedrock::Value(orbis::Clock::current().now()));
    // The check goes ahead only once the count is stored; a process that ends during the hashing
    // has already used up the try.
    if (!defaults_.synchronize()) {
        // Unchecked, so not counted: the stored count stays as it was.
        defaults_.set(failuresKey, countBefore.value_or(bedrock::Value()));
        defaults_.set(lockedAtKey, lockBefore.value_or(bedrock::Value()));
        return refuse("A staff PIN was refused: the count of wrong entries cannot be stored", Outcome::unavailable,
                      {{"failures", before}});
    }

    if (pin.matches(entered)) {
        // The right PIN clears the earlier failures together with the one counted above for this
        // try.
        defaults_.removeObject(failuresKey);
        defaults_.removeObject(lockedAtKey);
        defaults_.synchronize();
        return Outcome::accepted;
    }
    // The entry that reaches freeAttempts is already answered as locked, because its lock date was
    // set above. secondsLocked() is read again here to log the lock just begun.
    return refuse("A staff PIN was refused", failed >= freeAttempts ? Outcome::locked : Outcome::refused,
                  {{"failures", failed}, {"secondsLocked", std::ceil(secondsLocked())}});
}

}  // namespace vitrine

/*
 * Computes digests, HMACs and derived keys by calling libcrypto through a table of function
 * pointers. These functions go through withLibrary, which picks the table, reports a library that
 * did not load and empties the thread's error queue before the work. Both SHA-256 functions share
 * sha256Of and differ in how they feed it bytes. A libcrypto call that refuses ends in refused,
 * which turns OpenSSL's queued reason into a DigestError.
 */
#include "Bedrock/Digest.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <system_error>
#include <vector>

#include "Orbis/CryptoLibrary.hpp"

namespace bedrock::digest {

namespace {

using Library = orbis::LoadedLibrary<orbis::CryptoLibrary>;

// Null selects the loaded library. The release store pairs with the acquire load in withLibrary,
// so a thread that sees the pointer also sees the table behind it.
std::atomic<const Library*> replacement{nullptr};

struct AlgorithmInfo {
    const char* hmacName;
    // A pointer to a member of the table, so the array can be constexpr before libcrypto is
    // loaded; hmac applies it to the table it is given.
    decltype(orbis::CryptoLibrary::EVP_sha256) orbis::CryptoLibrary::*md;
    std::size_t length;
};

// In the order of Algorithm.
constexpr AlgorithmInfo kAlgorithms[] = {
    {"HMAC-SHA1", &orbis::CryptoLibrary::EVP_sha1, 20},     {"HMAC-MD5", &orbis::CryptoLibrary::EVP_md5, 16},
    {"HMAC-SHA224", &orbis::CryptoLibrary::EVP_sha224, 28}, {"HMAC-SHA256", &orbis::CryptoLibrary::EVP_sha256, 32},
    {"HMAC-SHA384", &orbis::CryptoLibrary::EVP_sha384, 48}, {"HMAC-SHA512", &orbis::CryptoLibrary::EVP_sha512, 64},
};

constexpr const char* kSHA256 = "SHA-256";
constexpr std::size_t kSHA256Length = 32;

// The failure of `operation` because `call` refused, with the first reason
// OpenSSL queued for it (the queue is emptied).
Result<Data> refused(const orbis::CryptoLibrary& crypto, const char* operation, const std::string& call) {
    std::string reason = call + " refused";
    // ERR_get_error takes the oldest entry off the queue, or gives 0 when there is none; the
    // reason then names just the call.
    if (unsigned long code = crypto.ERR_get_error()) {
        char text[256];
        crypto.ERR_error_string_n(code, text, sizeof text);
        reason += " (" + std::string(text) + ")";
    }
    crypto.ERR_clear_error();
    return Result<Data>::failure(DigestError::failed(operation, std::move(reason)));
}

// What `compute` answers with libcrypto, or why libcrypto is not there. The
// thread's OpenSSL error queue starts empty, so a reason is never another
// call's.
template <typename Compute>
Result<Data> withLibrary(const char* operation, Compute&& compute) {
    const Library* replaced = replacement.load(std::memory_order_acquire);
    const Library& library = replaced ? *replaced : orbis::cryptoLibrary();
    const orbis::CryptoLibrary* crypto = library.body();
    if (!crypto) return Result<Data>::failure(DigestError::unavailable(operation, library.error()));
    crypto->ERR_clear_error();
    return compute(*crypto);
}

// SHA-256 of what `feed` hands to the update it is given, piece by piece (the
// update answers false once libcrypto refused); `feed` answers why its input
// could not be read, or nothing.
template <typename Feed>
Result<Data> sha256Of(Feed&& feed) {
    return withLibrary(kSHA256, [&](const orbis::CryptoLibrary& crypto) {
        // The context is freed through the same table on every way out, refusals included.
        std::unique_ptr<EVP_MD_CTX, decltype(crypto.EVP_MD_CTX_free)> context(crypto.EVP_MD_CTX_new(),
                                                                              crypto.EVP_MD_CTX_free);
        if (!context) return refused(crypto, kSHA256, "EVP_MD_CTX_new");
        if (crypto.EVP_DigestInit_ex(context.get(), crypto.EVP_sha256(), nullptr) != 1)
            return refused(crypto, kSHA256, "EVP_DigestInit_ex");
        bool updateRefused = false;
        const std::string unreadable = feed([&](const void* bytes, std::size_t size) {
            updateRefused = crypto.EVP_DigestUpdate(context.get(), bytes, size) != 1;
            return !updateRefused;
        });
        // Checked before unreadable, because both feeds return an empty string after a refused
        // update, which alone would look like a complete input.
        if (updateRefused) return refused(crypto, kSHA256, "EVP_DigestUpdate");
        if (!unreadable.empty()) return Result<Data>::failure(DigestError::unreadable(kSHA256, unreadable));
        // Room for the largest digest; it is cut to the 32 bytes written once the length has been
        // checked.
        Data digest(EVP_MAX_MD_SIZE);
        unsigned int length = 0;
        if (crypto.EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != kSHA256Length)
            return refused(crypto, kSHA256, "EVP_DigestFinal_ex");
        digest.resize(length);
        return Result<Data>::success(std::move(digest));
    });
}

}  // namespace

Result<Data> sha256(ByteView bytes) {
    return sha256Of([&](auto&& update) {
        update(bytes.data(), bytes.size());
        return std::string();
    });
}

Result<Data> sha256OfFile(int descriptor) {
    return sha256Of([descriptor](auto&& update) {
        std::vector<unsigned char> buffer(256 * 1024);
        // The offset moves by the bytes actually read, so a short read continues where it ended.
        // With full reads, a 300,000-byte file gives 262,144 bytes, then 37,856, then 0, which
        // ends the loop.
        for (off_t offset = 0;;) {
            const ssize_t read = pread(descriptor, buffer.data(), buffer.size(), offset);
            // An interrupted read is retried at the same offset, since it delivered nothing.
            if (read < 0 && errno == EINTR) continue;
            if (read < 0) return std::error_code(errno, std::generic_category()).message();
            if (read == 0 || !update(buffer.data(), static_cast<std::size_t>(read))) return std::string();
            offset += read;
        }
    });
}

Result<Data> hmac(Algorithm algorithm, ByteView key, ByteView message) {
    // The enumerator's value is the index: sha256 is 3, which selects HMAC-SHA256 and 32 bytes.
    const AlgorithmInfo& algorithmInfo = kAlgorithms[static_cast<std::size_t>(algorithm)];
    const char* operation = algorithmInfo.hmacName;
    return withLibrary(operation, [&](const orbis::CryptoLibrary& crypto) {
        // HMAC takes the key length as an int, so a larger size would not survive the cast below.
        if (key.size() > INT_MAX) return Result<Data>::failure(DigestError::failed(operation, "the key is too long"));
        Data digest(EVP_MAX_MD_SIZE);
        unsigned int length = 0;
        if (!crypto.HMAC((crypto.*algorithmInfo.md)(), key.data(), static_cast<int>(key.size()), message.data(),
                         message.size(), digest.data(), &length) ||
            length != algorithmInfo.length)
            return refused(crypto, operation, "HMAC");
        digest.resize(length);
        return Result<Data>::success(std::move(digest));
    });
}

Result<Data> pbkdf2SHA256(ByteView password, ByteView salt, int iterations, std::size_t length) {
    constexpr const char* operation = "PBKDF2-HMAC-SHA256";
    return withLibrary(operation, [&](const orbis::CryptoLibrary& crypto) {
        // All three sizes are cast to int for the call, so they are checked before the key is
        // allocated.
        if (password.size() > INT_MAX || salt.size() > INT_MAX || length > INT_MAX)
            return Result<Data>::failure(DigestError::failed(operation, "an input is too long"));
        Data key(length);
        if (crypto.PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                                     salt.data(), static_cast<int>(salt.size()), iterations, crypto.EVP_sha256(),
                                     static_cast<int>(length), key.data()) != 1)
            return refused(crypto, operation, "PKCS5_PBKDF2_HMAC");
        return Result<Data>::success(std::move(key));
    });
}

std::string hex(const Data& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // The high four bits come first: 0xA7 gives digits 10 and 7, so "a7".
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Keeps the pointer, not a copy; a call that has already loaded its table in withLibrary finishes
// with that one.
void setLibraryForTesting(const Library* library) {
    replacement.store(library, std::memory_order_release);
}

}  // namespace bedrock::digest

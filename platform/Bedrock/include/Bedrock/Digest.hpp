#pragma once
// SHA-256, HMAC and PBKDF2-HMAC-SHA256 over OpenSSL's libcrypto, loaded at
// first use (Orbis/CryptoLibrary.hpp). Each answers the bytes, or a
// DigestError that says why there are none: libcrypto cannot be loaded, one
// of its calls refused (with OpenSSL's reason when it gives one), or the file
// cannot be read. A refused call never passes for a digest of zeros or an
// empty signature. Thread-safe.
//
//   bedrock::Result<bedrock::Data> digest = bedrock::digest::sha256(bytes);
//   if (digest.isFailure()) return fail(digest.error());
//   std::string text = bedrock::digest::hex(*digest.body());

#include <cstddef>
#include <string>
#include <string_view>

#include "Bedrock/DigestError.hpp"
#include "Bedrock/Result.hpp"
#include "BedrockValue/Value.hpp"

namespace orbis {
struct CryptoLibrary;
template <typename Table>
class LoadedLibrary;
}  // namespace orbis

namespace bedrock::digest {

enum class Algorithm { sha1, md5, sha224, sha256, sha384, sha512 };

// Bytes to digest, not copied: a text's or a Data's.
class ByteView {
public:
    ByteView(std::string_view text) noexcept : data_(text.data()), size_(text.size()) {}
    ByteView(const std::string& text) noexcept : ByteView(std::string_view(text)) {}
    ByteView(const char* text) noexcept : ByteView(std::string_view(text)) {}
    ByteView(const Data& bytes) noexcept : data_(bytes.data()), size_(bytes.size()) {}

    // Never null, also when empty.
    const unsigned char* data() const noexcept {
        static constexpr unsigned char none = 0;
        return data_ ? static_cast<const unsigned char*>(data_) : &none;
    }
    std::size_t size() const noexcept { return size_; }

private:
    const void* data_;
    std::size_t size_;
};

// The 32-byte SHA-256 digest.
Result<Data> sha256(ByteView bytes);
// The SHA-256 digest of an open file from its first byte to its end, read
// with pread (the descriptor's offset is left as it is).
Result<Data> sha256OfFile(int descriptor);
// The HMAC of the message under the key, as long as the algorithm's digest.
Result<Data> hmac(Algorithm algorithm, ByteView key, ByteView message);
// `length` bytes of PBKDF2 with HMAC-SHA256; OpenSSL refuses fewer than one
// iteration.
Result<Data> pbkdf2SHA256(ByteView password, ByteView salt, int iterations, std::size_t length);

// Lower-case hex digits, two per byte.
std::string hex(const Data& bytes);

// For tests: the libcrypto the functions above call instead of the loaded
// one (a copy of its table with a call that fails or waits, or a failure to
// load); nullptr puts the loaded one back. It must outlive every call made
// while it is set.
void setLibraryForTesting(const orbis::LoadedLibrary<orbis::CryptoLibrary>* library);

}  // namespace bedrock::digest

// SHA-256, HMAC and PBKDF2 over libcrypto: the published known answers, and
// every refused call, a missing libcrypto and an unreadable file as a
// failure that says why, never as a digest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Bedrock/Digest.hpp"
#include "CryptoFault.hpp"
#include "TestSupport.hpp"

namespace {

using bedrock::Data;
using bedrock::DigestError;
using testing::HasSubstr;
namespace digest = bedrock::digest;

// A failure becomes text that can't equal a digest, so a failed comparison prints the reason
// instead of stopping on a missing body.
std::string hexOf(const bedrock::Result<Data>& result) {
    return result.isSuccess() ? digest::hex(*result.body()) : "failure: " + result.error().message();
}

// A file holding `content`, open for reading, its offset moved on by one.
class OpenFile {
public:
    explicit OpenFile(const std::string& content) {
        vitrine::testing::writeFile(folder_ / "file", content);
        fd_ = open((folder_ / "file").c_str(), O_RDONLY | O_CLOEXEC);
        // Hashing from the current offset would now go wrong: for "abc" it would cover only "bc".
        // An empty file has no byte to skip, so its offset stays 0.
        if (!content.empty()) lseek(fd_, 1, SEEK_SET);
    }
    ~OpenFile() { close(fd_); }
    int fd() const { return fd_; }

private:
    // The destructor's body closes the descriptor before this member is destroyed, so the folder
    // outlives the open file.
    vitrine::testing::TemporaryDirectory folder_;
    int fd_ = -1;
};

enum class Kind { sha256, hmacSHA256, pbkdf2SHA256 };

// One row of the table. A plain SHA-256 row leaves the key empty, and only a PBKDF2 row sets the
// iterations.
struct KnownAnswer {
    const char* source;
    Kind kind;
    std::string key;       // HMAC key or PBKDF2 password
    std::string message;   // or salt
    std::string expected;  // hex; a shorter one is the answer's start (RFC 4231's truncated case)
    int iterations = 0;
};

TEST(Digest, GivesThePublishedKnownAnswers) {
    // The key of case 4 is the 25 bytes 0x01 to 0x19, which are easier to build than to spell out.
    const std::string key25 = [] {
        std::string key;
        for (char c = 1; c <= 25; ++c) key += c;
        return key;
    }();
    const std::vector<KnownAnswer> answers = {
        {"FIPS 180-2, empty", Kind::sha256, "", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"FIPS 180-2, one block", Kind::sha256, "", "abc",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"FIPS 180-2, two blocks", Kind::sha256, "", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"FIPS 180-2, a million a", Kind::sha256, "", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"RFC 4231 case 1", Kind::hmacSHA256, std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"RFC 4231 case 2", Kind::hmacSHA256, "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"RFC 4231 case 3", Kind::hmacSHA256, std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"RFC 4231 case 4", Kind::hmacSHA256, key25, std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"RFC 4231 case 5", Kind::hmacSHA256, std::string(20, '\x0c'), "Test With Truncation",
         "a3b6167473100ee06e0c796c2955552b"},
        {"RFC 4231 case 6", Kind::hmacSHA256, std::string(131, '\xaa'),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"RFC 4231 case 7", Kind::hmacSHA256, std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"RFC 7914 section 11", Kind::pbkdf2SHA256, "passwd", "salt",
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e3"
         "0bd509112041d3a19783",
         1},
    };
    for (const KnownAnswer& answer : answers) {
        SCOPED_TRACE(answer.source);
        switch (answer.kind) {
            case Kind::sha256: {
                EXPECT_EQ(hexOf(digest::sha256(answer.message)), answer.expected);
                // A file's, from its start whatever its descriptor's offset, which stays.
                OpenFile file(answer.message);
                // Moving by 0 from the current position only asks for the offset: 1 here, or 0 for
                // the empty message.
                const off_t offset = lseek(file.fd(), 0, SEEK_CUR);
                EXPECT_EQ(hexOf(digest::sha256OfFile(file.fd())), answer.expected);
                // The caller's position must not move, so the hashing can't leave the descriptor
                // at the end of the file.
                EXPECT_EQ(lseek(file.fd(), 0, SEEK_CUR), offset);
                break;
            }
            case Kind::hmacSHA256:
                // Only the start is compared because case 5 lists 32 hex digits, which are 16 of
                // the 32 bytes. The other rows list all 64 digits, so for them this is a full
                // comparison.
                EXPECT_THAT(hexOf(digest::hmac(digest::Algorithm::sha256, answer.key, answer.message)),
                            testing::StartsWith(answer.expected));
                break;
            case Kind::pbkdf2SHA256:
                // Two hex digits make a byte, so the 128 digits expected here ask for a key of 64
                // bytes. That is two SHA-256 outputs long, so joining the blocks is tested too.
                EXPECT_EQ(hexOf(digest::pbkdf2SHA256(answer.key, answer.message, answer.iterations,
                                                     answer.expected.size() / 2)),
                          answer.expected);
                break;
        }
    }
}

// Each call libcrypto can refuse makes a failure naming it: never a digest
// of zeros, nor an empty signature.
TEST(Digest, ARefusedCallIsAFailureThatNamesIt) {
    // Pairs a function that makes one libcrypto call refuse with the name the failure must then
    // give.
    struct Case {
        void (*refuse)(orbis::CryptoLibrary&);
        const char* call;
    };
    // One open file serves each pass, since hashing it starts at the beginning whatever was read
    // before.
    OpenFile file("some bytes");
    for (const Case& c : std::vector<Case>{{vitrine::testing::refuseDigestContext, "EVP_MD_CTX_new"},
                                           {vitrine::testing::refuseDigestInit, "EVP_DigestInit_ex"},
                                           {vitrine::testing::refuseDigestUpdate, "EVP_DigestUpdate"},
                                           {vitrine::testing::refuseDigestFinal, "EVP_DigestFinal_ex"}}) {
        SCOPED_TRACE(c.call);
        // Lives for one pass only. A refusal left over from an earlier pass, such as that of
        // EVP_MD_CTX_new, would stop the digest before it reached the call under test.
        vitrine::testing::CryptoFault fault(c.refuse);
        // Hashing from memory and from a file must both report the refused call in the same words.
        for (const auto& result : {digest::sha256("abc"), digest::sha256OfFile(file.fd())}) {
            ASSERT_TRUE(result.isFailure());
            const auto* error = result.error().as<DigestError>();
            // The cast gives null for an error of another type, so this has to stop the test
            // before the error is used.
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->errorCase(), DigestError::Case::failed);
            EXPECT_EQ(error->message(), std::string("SHA-256 failed: ") + c.call + " refused.");
        }
    }
    // HMAC is a single libcrypto call, so one refusal does for all three algorithms, and only the
    // name in the message changes.
    vitrine::testing::CryptoFault fault(vitrine::testing::refuseHMAC);
    for (auto [algorithm, name] :
         {std::pair{digest::Algorithm::sha256, "HMAC-SHA256"}, std::pair{digest::Algorithm::sha1, "HMAC-SHA1"},
          std::pair{digest::Algorithm::sha512, "HMAC-SHA512"}}) {
        const auto result = digest::hmac(algorithm, "key", "message");
        ASSERT_TRUE(result.isFailure()) << name;
        EXPECT_EQ(result.error().message(), std::string(name) + " failed: HMAC refused.");
    }
}

TEST(Digest, OpenSSLsOwnReasonComesWithARefusal) {
    // OpenSSL refuses PBKDF2 with no iteration, and says so.
    const auto key = digest::pbkdf2SHA256("1234", "salt of the pin", 0, 32);
    ASSERT_TRUE(key.isFailure());
    // Only the start of OpenSSL's text and its reason are compared, not the error code between
    // them.
    EXPECT_THAT(key.error().message(), HasSubstr("PBKDF2-HMAC-SHA256 failed: PKCS5_PBKDF2_HMAC refused (error:"));
    EXPECT_THAT(key.error().message(), HasSubstr("invalid iteration count"));
    // The reason went with that failure: the next refusal has none of it.
    vitrine::testing::CryptoFault fault(vitrine::testing::refuseDigestFinal);
    // OpenSSL queues its errors per thread, so a reason left in the queue would turn up in this
    // message. The fault adds none of its own, and the sentence ends right after "refused".
    EXPECT_EQ(digest::sha256("abc").error().message(), "SHA-256 failed: EVP_DigestFinal_ex refused.");
}

TEST(Digest, WithoutLibcryptoEachSaysWhy) {
    // Given a text instead of a function, the fault makes the whole library unavailable, with that
    // text as the reason.
    vitrine::testing::CryptoFault fault(std::string("cannot load libcrypto.so.3: gone"));
    EXPECT_EQ(digest::sha256("abc").error().message(), "SHA-256 cannot be computed: cannot load libcrypto.so.3: gone.");
    EXPECT_EQ(digest::hmac(digest::Algorithm::sha256, "k", "m").error().message(),
              "HMAC-SHA256 cannot be computed: cannot load libcrypto.so.3: gone.");
    EXPECT_EQ(digest::pbkdf2SHA256("1234", "salt", 1, 32).error().message(),
              "PBKDF2-HMAC-SHA256 cannot be computed: cannot load libcrypto.so.3: gone.");
    // Kept in a variable because the error pointer below refers to the error held inside it.
    const auto result = digest::sha256("abc");
    const auto* error = result.error().as<DigestError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorCase(), DigestError::Case::unavailable);
}

TEST(Digest, AFileThatCannotBeReadSaysWhy) {
    vitrine::testing::TemporaryDirectory folder;
    // A directory can be opened for reading, but reading bytes from it fails, which gives a read
    // error without needing special permissions.
    const int directory = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Descriptor 0 is valid, so only a negative value means that opening failed.
    ASSERT_GE(directory, 0);
    const auto result = digest::sha256OfFile(directory);
    // Closed before the checks, because a failed ASSERT returns from the test at once and would
    // leave it open.
    close(directory);
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.error().message(), "SHA-256 failed: the file cannot be read: Is a directory.");
    // A read error has a case of its own, so callers can tell it from a call that libcrypto
    // refused.
    EXPECT_EQ(result.error().as<DigestError>()->errorCase(), DigestError::Case::unreadable);
}

}  // namespace

// The platform session against a real HTTP/2 server (nghttpd) on loopback:
// TLS to a certificate from a test authority, HTTP/2 by ALPN, one connection
// for sequential requests.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FetchwellTestTypes.hpp"
#include "Orbis/HTTPURLResponse.hpp"
#include "Orbis/URLSession.hpp"
#include "RunLoopSpin.hpp"
#include "TestCertificates.hpp"
#include "TestSupport.hpp"

// POSIX leaves it to the program to declare this variable. It is handed to posix_spawn so that
// nghttpd gets the environment of the test.
extern char** environ;

using namespace fetchwelltest;
using vitrine::testing::IssuedCertificate;

namespace {

// nghttpd sits in sbin, which is often not on a user's PATH.
std::optional<std::filesystem::path> findNghttpd() {
    std::vector<std::filesystem::path> folders;
    if (const char* path = std::getenv("PATH")) {
        std::string list = path;
        // Splits PATH at the colons and skips empty entries. For "/a::/b" the rounds see 0 to 2,
        // which gives "/a", then 3 to 3, which is skipped, then 4 to 6, which gives "/b". The last
        // search finds no colon, so end becomes the size, and start then passes it and ends the
        // loop.
        for (std::size_t start = 0, end; start <= list.size(); start = end + 1) {
            end = std::min(list.find(':', start), list.size());
            if (end > start) folders.emplace_back(list.substr(start, end - start));
        }
    }
    // Added at the end, so a copy found through PATH wins.
    folders.insert(folders.end(), {"/usr/local/sbin", "/usr/sbin", "/sbin"});
    for (const auto& folder : folders) {
        auto candidate = folder / "nghttpd";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address go into the structure in network byte order. Port 0 asks the system to
    // choose one when the socket is bound.
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // Stays 0 if either call below fails, which the server's constructor takes as "no port, try
    // again".
    int port = 0;
    // Binding to port 0 makes the system pick a free port, and getsockname reads back which one it
    // was. The socket never listens, so closing it frees the port for nghttpd.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

bool accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(port);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// nghttpd serving `htdocs` over TLS on 127.0.0.1; killed and reaped on destruction.
class NghttpdServer {
public:
    NghttpdServer(const std::filesystem::path& program, const std::filesystem::path& htdocs,
                  const IssuedCertificate& certificate)
        : log_(vitrine::testing::dataRoot() / "nghttpd.log") {
        // Another process may take the port between the probe and the bind: try a few.
        for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
            port_ = freeLoopbackPort();
            // A failed start leaves pid_ negative, so the loop goes on with a newly chosen port.
            if (port_ > 0) start(program, htdocs, certificate);
        }
    }
    ~NghttpdServer() {
        if (pid_ < 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        // Waiting reaps the child, so no zombie remains and the process is gone when the
        // destructor returns. A signal can interrupt the wait, in which case it is repeated.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // The object owns a process. A copy would kill and reap the same pid a second time.
    NghttpdServer(const NghttpdServer&) = delete;
    NghttpdServer& operator=(const NghttpdServer&) = delete;

    bool running() const { return pid_ >= 0; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    std::string log() const { return std::filesystem::exists(log_) ? vitrine::testing::readFile(log_) : ""; }

private:
    // Launches nghttpd and polls until it takes connections. pid_ is set only at that point, so
    // running() means that the port has answered and not merely that a process was created. On the
    // other ways out the child is already reaped and pid_ stays -1.
    void start(const std::filesystem::path& program, const std::filesystem::path& htdocs,
               const IssuedCertificate& certificate) {
        std::vector<std::string> arguments = {
            program.string(),      "--address=127.0.0.1",    "--htdocs=" + htdocs.string(),
            std::to_string(port_), certificate.key.string(), certificate.pem.string()};
        std::vector<char*> argv;
        // These pointers lead into the strings of arguments, so that vector must not change or go
        // away before the spawn. posix_spawn expects a null pointer at the end of the list.
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // Opened for appending, so the output of earlier attempts stays in the log that a failed
        // test prints.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // The child performs these actions in the order they were added. Output must already point
        // at the log when stderr is made a copy of it.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t pid = -1;
        // posix_spawn returns the error number itself instead of setting errno.
        int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) return;

        // Generous: the machine may be busy.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // With WNOHANG the call gives 0 while the child runs and its pid once it has ended. It
            // is reaped by then, so pid_ must stay unset or the destructor would signal a pid that
            // is no longer ours.
            if (waitpid(pid, &status, WNOHANG) == pid) return;  // gave up, most likely on the port
            if (accepts(port_)) {
                pid_ = pid;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The time is up with the child still running. As pid_ was never set, the destructor would
        // not clean up, so it happens here. With five attempts of 30 seconds each, the constructor
        // can take about two and a half minutes at worst.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    std::filesystem::path log_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// Trusts the test authority beside the system's anchors.
class AuthorityDelegate : public orbis::URLSessionDelegate {
public:
    explicit AuthorityDelegate(bedrock::Data authority) : authority_(std::move(authority)) {}
    std::vector<bedrock::Data> trustAnchors(orbis::URLSession&) override { return {authority_}; }

private:
    bedrock::Data authority_;
};

// Keeps the arguments of a completion handler after the handler has returned, so a test can
// examine them.
struct Answer {
    std::optional<bedrock::Data> data;
    orbis::URLResponsePtr response;
    std::optional<orbis::URLError> error;
};

constexpr double kWaitSeconds = 30;

class HTTP2Test : public ::testing::Test {
protected:
    void SetUp() override {
        std::optional<std::filesystem::path> program = findNghttpd();
        // Skipping leaves SetUp at once and the test body does not run. TearDown still does, which
        // is fine with no sessions and an empty server.
        if (!program) GTEST_SKIP() << "nghttpd is not installed (Debian package nghttp2-server; scripts/setup adds it)";
        vitrine::testing::writeFile(htdocs / "greeting.txt", kGreeting);
        authority = bytes(vitrine::testing::readFile(certificate.authorityDER));
        server.emplace(*program, htdocs.path(), certificate);
        ASSERT_TRUE(server->running()) << "nghttpd did not start:\n" << server->log();
    }
    void TearDown() override {
        // Sessions end before the server does, so they do not see its death as a broken
        // connection.
        for (auto& session : sessions) session->invalidateAndCancel();
        server.reset();
    }

    std::shared_ptr<orbis::URLSession> makeSession(std::shared_ptr<orbis::URLSessionDelegate> delegate) {
        // Handlers are delivered on the main queue, which is why get() spins while it waits
        // instead of blocking. The session is also stored in the list, so that TearDown can cancel
        // it.
        sessions.push_back(orbis::URLSession::make(orbis::URLSessionConfiguration::ephemeral(), std::move(delegate),
                                                   orbis::DispatchQueue::main()));
        return sessions.back();
    }
    std::shared_ptr<orbis::URLSession> trustingSession() {
        return makeSession(std::make_shared<AuthorityDelegate>(authority));
    }

    Answer get(orbis::URLSession& session, const std::string& path) {
        std::optional<Answer> answer;
        session
            .dataTask(orbis::URLRequest(*orbis::URL::parse(server->url(path))),
                      [&](std::optional<bedrock::Data> data, orbis::URLResponsePtr response,
                          std::optional<orbis::URLError> error) {
                          answer = Answer{std::move(data), std::move(response), std::move(error)};
                      })
            ->resume();
        EXPECT_TRUE(spinUntil([&] { return answer.has_value(); }, kWaitSeconds)) << path;
        // After a timeout the EXPECT above has already recorded the failure, and the caller gets
        // an empty Answer.
        return answer.value_or(Answer{});
    }

    static constexpr const char* kGreeting = "hello over two";
    vitrine::testing::TemporaryDirectory htdocs;
    IssuedCertificate certificate{"http2"};
    bedrock::Data authority;
    // Optional because the server can start only after the program was found and the files were
    // written. It is built in place with emplace, since it cannot be copied.
    std::optional<NghttpdServer> server;
    std::vector<std::shared_ptr<orbis::URLSession>> sessions;
};

TEST_F(HTTP2Test, GetIsAnsweredOverHTTP2) {
    auto session = trustingSession();
    Answer answer = get(*session, "/greeting.txt");
    ASSERT_FALSE(answer.error) << answer.error->code() << "\n" << server->log();
    ASSERT_TRUE(answer.response && answer.response->asHTTP());
    const orbis::HTTPURLResponse& response = *answer.response->asHTTP();
    EXPECT_EQ(response.statusCode(), 200);
    EXPECT_EQ(response.httpVersion(), "HTTP/2");
    ASSERT_TRUE(answer.data);
    EXPECT_EQ(text(*answer.data), kGreeting);
    // HTTP/2 field names arrive in lower case; lookups ignore case.
    EXPECT_EQ(response.value("Content-Length"), std::to_string(std::string(kGreeting).size()));
    // The greeting has 14 characters, so the header text and the parsed length must both say 14.
    EXPECT_EQ(response.expectedContentLength(), static_cast<std::int64_t>(std::string(kGreeting).size()));

    Answer missing = get(*session, "/absent.txt");
    // A 404 is a complete answer from the server, so it must arrive as a response and not as an
    // error.
    ASSERT_FALSE(missing.error) << missing.error->code();
    EXPECT_EQ(missing.response->asHTTP()->statusCode(), 404);
    EXPECT_EQ(missing.response->asHTTP()->httpVersion(), "HTTP/2");
}

TEST_F(HTTP2Test, SequentialRequestsShareOneConnection) {
    auto session = trustingSession();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Answer answer = get(*session, "/greeting.txt");
        ASSERT_FALSE(answer.error) << answer.error->code() << "\n" << server->log();
        EXPECT_EQ(answer.response->asHTTP()->httpVersion(), "HTTP/2");
        EXPECT_EQ(text(answer.data.value_or(bedrock::Data{})), kGreeting);
    }
    // Each get() finishes before the next begins, so the connection from the first round is idle
    // and can be used again.
    EXPECT_EQ(session->connectionsOpened(), 1);
}

TEST_F(HTTP2Test, TheTestAuthorityCountsOnlyThroughTheDelegate) {
    // Same server and certificate as in the last line; only the delegate is left out. Each request
    // gets a new session, so nothing accepted by one can help the other.
    Answer untrusted = get(*makeSession(nullptr), "/greeting.txt");
    ASSERT_TRUE(untrusted.error);
    EXPECT_EQ(untrusted.error->code(), orbis::URLError::serverCertificateUntrusted);
    EXPECT_FALSE(get(*trustingSession(), "/greeting.txt").error);
}

}  // namespace

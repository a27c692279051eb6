// A socket watched by the main run loop: reads arrive on the main thread,
// and invalidating stops them and closes an owned descriptor.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/SocketSource.hpp"

using namespace std::chrono_literals;

TEST(SocketSource, ReadsOnTheMainThreadUntilInvalidated) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0, fds), 0);
    int reads = 0;
    bool onMain = false;
    auto source = orbis::SocketSource::make(fds[0], true, [&] {
        char byte;
        while (::recv(fds[0], &byte, 1, 0) == 1) ++reads;
        onMain = orbis::DispatchQueue::isMainThread();
    });
    std::thread([&] { ASSERT_EQ(::send(fds[1], "ab", 1, 0), 1); }).join();
    ASSERT_TRUE(orbis::RunLoop::main().spinUntil([&] { return reads == 1; }, orbis::Seconds(5)));
    EXPECT_TRUE(onMain);

    source->invalidate();
    EXPECT_FALSE(source->isValid());
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);  // owned: closed
    EXPECT_EQ(errno, EBADF);
    ::send(fds[1], "c", 1, 0);
    orbis::RunLoop::main().spinUntil([] { return false; }, orbis::Seconds(0.05));
    EXPECT_EQ(reads, 1);
    source->invalidate();  // twice is harmless
    ::close(fds[1]);
}

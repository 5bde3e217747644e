#include "platform/FullRead.h"
#include "tests/fixtures/RefusedSystemCall.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using kestrane::preadFully;
using kestrane::readFully;

namespace {

struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(ends), 0); }
    ~Pipe() {
        for (const int end : ends)
            if (end >= 0) ::close(end);
    }
    void closeWriter() {
        ::close(ends[1]);
        ends[1] = -1;
    }
};

void writeAll(int fd, std::string_view text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void ignoreSignal(int) {}

} // namespace

// A pipe hands its bytes over as they were written: the read goes on over short reads and a signal
// that cuts a waiting read (installed without SA_RESTART, as a caller's handler may be), and stops
// early only at the end.
TEST(FullRead, ReadGoesOnOverShortReadsAndSignalsUntilTheEnd) {
    struct sigaction action {};
    struct sigaction before {};
    action.sa_handler = ignoreSignal;
    ::sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &before), 0);

    Pipe pipe;
    const pthread_t reader = ::pthread_self();
    std::thread writer([&] {
        writeAll(pipe.ends[1], "abc");
        ::usleep(50'000); // the reader now waits inside read()
        ::pthread_kill(reader, SIGUSR1);
        ::usleep(50'000);
        writeAll(pipe.ends[1], "defgh");
        ::usleep(20'000);
        writeAll(pipe.ends[1], "ij");
        pipe.closeWriter();
    });
    char buffer[16] = {};
    const ssize_t first = readFully(pipe.ends[0], buffer, 6);
    const ssize_t rest = readFully(pipe.ends[0], buffer + 6, 10);
    writer.join();
    ::sigaction(SIGUSR1, &before, nullptr);

    EXPECT_EQ(first, 6);
    EXPECT_EQ(rest, 4) << "fewer only at the end";
    EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
    EXPECT_EQ(readFully(pipe.ends[0], buffer, 4), 0);
}

TEST(FullRead, ErrorsAndPositionedReads) {
    char buffer[8] = {};
    errno = 0;
    EXPECT_EQ(readFully(-1, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(preadFully(-1, buffer, sizeof buffer, 0), -1);

    std::string name = ::testing::TempDir() + "fullread-XXXXXX";
    const int fd = ::mkstemp(name.data());
    ASSERT_GE(fd, 0);
    ::unlink(name.c_str());
    writeAll(fd, "0123456789");
    // Positioned reads leave the descriptor's own position alone.
    ASSERT_EQ(::lseek(fd, 2, SEEK_SET), 2);
    struct Case {
        std::uint64_t offset;
        std::size_t size;
        ssize_t got;
        const char* bytes;
    };
    for (const auto& c :
         {Case{0, 4, 4, "0123"}, Case{7, 8, 3, "789"}, Case{10, 4, 0, ""}, Case{50, 4, 0, ""}}) {
        std::memset(buffer, 0, sizeof buffer);
        EXPECT_EQ(preadFully(fd, buffer, c.size, c.offset), c.got) << c.offset;
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(c.got, 0))), c.bytes);
    }
    EXPECT_EQ(readFully(fd, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "234");
    ::close(fd);
}

// A write that takes nothing (a device or a file system that answers 0) would be asked again for
// ever: both forms give up with an I/O error, as their header promises errno.
TEST(FullRead, AWriteThatTakesNothingIsAnIoError) {
    // Only writes to this descriptor are answered 0, so the child can still report on its pipe.
    constexpr int target = 512;
    struct Form {
        long call;
        bool (*write)();
    };
    const Form forms[] = {
        {SYS_write, [] { return kestrane::writeFully(target, "abcd", 4); }},
        {SYS_writev,
         [] {
             const std::string_view pieces[] = {"ab", "", "cd"};
             return kestrane::writeFully(target, pieces);
         }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.call);
        const kestrane::testing::RefusedSystemCall refused{
            form.call, 0, std::pair<int, std::uint64_t>{0, target}, {}};
        const std::string failure = kestrane::testing::runRefusing(refused, [&] {
            std::string name = ::testing::TempDir() + "fullwrite-XXXXXX";
            const int made = ::mkstemp(name.data());
            if (made < 0 || ::dup2(made, target) != target) return std::string("no file");
            ::unlink(name.c_str());
            errno = 0;
            if (form.write()) return std::string("reported as written");
            return errno == EIO ? std::string() : "errno " + std::to_string(errno);
        });
        EXPECT_EQ(failure, "");
    }
}

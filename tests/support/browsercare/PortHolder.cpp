// Holds the browser-care ports on the machine's own loopback as the user's running app would, so
// that the tests which open those ports prove that they open their own.
//
//   browsercare_port_holder hold PIDFILE     returns once both ports are held (by it or another)
//   browsercare_port_holder release PIDFILE
//
// The holder also ends by itself once the process that started it (CTest) is gone, so an
// interrupted run leaves nothing behind.
#include "shared/browsercare/BrowserCarePorts.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A listener on 127.0.0.1:port; another program's listener there counts as held.
bool hold(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return errno == EADDRINUSE;
    }
    return ::listen(fd, 8) == 0;
}

int start(const char* pidFile) {
    const pid_t starter = ::getppid();
    int ready[2];
    if (::pipe(ready) != 0) return 1;
    const pid_t holder = ::fork();
    if (holder < 0) return 1;
    if (holder == 0) {
        ::close(ready[0]);
        ::setsid();
        // CTest waits for the output of a test to end: the holder keeps none of it open.
        const int null = ::open("/dev/null", O_RDWR);
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            ::dup2(null, fd);
        const char held =
            hold(kestrane::BrowserCarePorts::popup) && hold(kestrane::BrowserCarePorts::registration) ? 'y'
                                                                                                      : 'n';
        (void)!::write(ready[1], &held, 1);
        ::close(ready[1]);
        if (held != 'y') ::_exit(1);
        while (::kill(starter, 0) == 0 || errno != ESRCH)
            ::sleep(1);
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = 'n';
    if (::read(ready[0], &held, 1) != 1 || held != 'y') {
        std::fprintf(stderr, "the browser-care ports could not be held\n");
        return 1;
    }
    std::ofstream(pidFile) << holder << "\n";
    return 0;
}

int release(const char* pidFile) {
    pid_t holder = 0;
    if (!(std::ifstream(pidFile) >> holder) || holder <= 0) return 0;
    ::kill(holder, SIGTERM);
    std::remove(pidFile);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0) return start(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "release") == 0) return release(argv[2]);
    std::fprintf(stderr, "usage: browsercare_port_holder hold|release PIDFILE\n");
    return 2;
}

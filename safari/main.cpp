// The browser extension's native-messaging host: passes the extension's registration frame to the
// app's loopback door and answers whether the app confirmed it. The browser starts it with its own
// arguments (the caller's origin), which are ignored; `--app PATH` names the program whose server
// counts as the app, by default the Kestrane beside this executable.
#include "safari/RelayHost.h"

#include <QCoreApplication>
#include <string_view>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::filesystem::path app = kestrane::safari::ServerOwner::besideRelay();
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--app") app = argv[++i];
    }
    kestrane::safari::RelayHost host(kestrane::safari::NativeMessages(STDIN_FILENO, STDOUT_FILENO),
                                     kestrane::safari::ServerOwner(app));
    return host.run();
}

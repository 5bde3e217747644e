#pragma once

#include <cstdint>
#include <filesystem>

namespace kestrane::safari {

// Decides whether the server end of one of our loopback connections is held by the app. Loopback
// ports are open to every local user, so whatever listens on the registration port could take the
// extension's frame and answer "registered": the frame goes out only once the kernel's socket table
// shows that the other end belongs to our user and is held by a process of that user running the
// expected program. Anything that cannot be read counts as another program.
class ServerOwner {
public:
    // The program the server must run; empty: none passes.
    explicit ServerOwner(std::filesystem::path app);

    // The app that ships beside the relay's own executable ("Kestrane"); empty when the relay's
    // executable cannot be read.
    static std::filesystem::path besideRelay();

    // Whether the connection from 127.0.0.1:`ownPort` to 127.0.0.1:`serverPort` is served by the app.
    bool isApp(std::uint16_t serverPort, std::uint16_t ownPort) const;

    const std::filesystem::path& app() const { return app_; }

private:
    std::filesystem::path app_;
};

} // namespace kestrane::safari

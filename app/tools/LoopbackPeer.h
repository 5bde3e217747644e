#pragma once

#include "engine/browsercare/BrowserCare.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::ui {

// The two doors of the browser-care server.
enum class BrowserCareDoor { popup, registration };

// Who is behind a loopback connection: a browser's popup page, or the suite's Safari relay.
struct BrowserCarePeer {
    enum class Kind { browser, safariExtension };
    Kind kind = Kind::browser;
    BrowserCare::Browser browser = BrowserCare::Browser::chrome; // browser only

    static BrowserCarePeer of(BrowserCare::Browser which) { return {Kind::browser, which}; }
    static BrowserCarePeer relay() { return {Kind::safariExtension, BrowserCare::Browser::chrome}; }
    bool operator==(const BrowserCarePeer& other) const {
        return kind == other.kind && (kind == Kind::safariExtension || browser == other.browser);
    }
};

// Finds the local process at the other end of a loopback connection and decides whether it is the
// peer its door expects. The kernel's socket row must run from 127.0.0.1 and the connection's port
// to 127.0.0.1 and the door, and belong to the current user; its inode is looked for among the
// expected program's processes, whose executable (read through a pidfd) must lie where expected
// and be one that only root can have changed; a development build's relay may be our own, written
// by nobody else. There are no code signatures here. Anything that cannot be read refuses.
// Stateless; every call reads the live tables afresh. Callable from any thread.
class LoopbackPeer {
public:
    // Where Chrome and Safari are looked for by their bundle identifier.
    std::vector<std::filesystem::path> appFolders;
    // The Safari relay: "KestraneSafari" beside the app.
    std::filesystem::path relay;
    // The app's bundle identifier (".dev" in a development build).
    std::string appBundleID;
    // The kernel's socket tables; absent: this process's network namespace.
    std::optional<std::filesystem::path> netFolder;

    static LoopbackPeer live();

    // The peer behind the connection from 127.0.0.1:`remotePort` to `door`; absent when it is none
    // the door admits.
    std::optional<BrowserCarePeer> peer(std::uint16_t remotePort, BrowserCareDoor door) const;

    bool isOwnSafariExtension(std::uint16_t remotePort) const;
    bool isGoogleChrome(std::uint16_t remotePort) const;
    bool isSafari(std::uint16_t remotePort) const;

    // The Chrome side is offered when the build has a store page or is a development build.
    static bool isOfferedInChrome(const std::string& appBundleID);
    static std::uint16_t portOf(BrowserCareDoor door);

private:
    // The executable of the socket's owner among `candidates`; absent when the row or the owner
    // cannot be found.
    std::optional<std::filesystem::path> ownerProgram(std::uint16_t remotePort, BrowserCareDoor door,
                                                      const std::vector<std::int32_t>& candidates) const;
    std::optional<std::filesystem::path> app(std::string_view bundleID) const;
};

} // namespace kestrane::ui

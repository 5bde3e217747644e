/*
 * Answers which program holds the far end of a loopback connection. peer() picks the tests by
 * door; each test gathers the processes its program could be running as, ownerProgram() looks
 * among them for the holder of the connection's socket, and the path it returns must then pass the
 * rules on location and on who can change the file. A step that yields nothing ends the test with
 * a refusal. No result is kept between calls, so an answer holds only for the moment it was read.
 */
#include "app/tools/LoopbackPeer.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/uninstaller/BundleProcesses.h"
#include "engine/uninstaller/LaunchServices.h"
#include "kestrane/BuildSettings.h"
#include "platform/LoopbackSockets.h"
#include "platform/PrivilegedChannel.h"
#include "platform/Processes.h"

#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrane::ui {

namespace {

std::vector<std::int32_t> pidsOf(const std::vector<BundleProcesses::Listed>& listed) {
    std::vector<std::int32_t> pids;
    for (const auto& process : listed)
        pids.push_back(process.pid);
    return pids;
}

} // namespace

LoopbackPeer LoopbackPeer::live() {
    LoopbackPeer peer;
    peer.appFolders = LaunchServices::live().appFolders();
    // Without the app's own path the relay stays empty, and isOwnSafariExtension() then refuses
    // every connection.
    if (const auto own = Processes::ownExecutable()) peer.relay = own->parent_path() / "KestraneSafari";
    peer.appBundleID = std::string(BuildSettings::bundleIdentifier);
    return peer;
}

bool LoopbackPeer::isOfferedInChrome(const std::string& appBundleID) {
    return BrowserCare::storeURL().has_value() || BrowserCare::isDevelopmentBuild(appBundleID);
}

std::uint16_t LoopbackPeer::portOf(BrowserCareDoor door) {
    return door == BrowserCareDoor::popup ? BrowserCare::port : BrowserCare::registrationPort;
}

std::optional<BrowserCarePeer> LoopbackPeer::peer(std::uint16_t remotePort, BrowserCareDoor door) const {
    const bool chromeOffered = isOfferedInChrome(appBundleID);
    // The registration door never falls through to the browser tests, so Chrome or Safari
    // connecting there is refused.
    if (door == BrowserCareDoor::registration) {
        if (isOwnSafariExtension(remotePort)) return BrowserCarePeer::relay();
        return std::nullopt;
    }
    if (chromeOffered && isGoogleChrome(remotePort)) return BrowserCarePeer::of(BrowserCare::Browser::chrome);
    if (isSafari(remotePort)) return BrowserCarePeer::of(BrowserCare::Browser::safari);
    return std::nullopt;
}

std::optional<fs::path> LoopbackPeer::ownerProgram(std::uint16_t remotePort, BrowserCareDoor door,
                                                   const std::vector<std::int32_t>& candidates) const {
    // The full four-tuple and the owner's uid: a port alone could be a browser's connection to
    // some remote server's port of the same number, taken over by an impostor's local socket.
    const LoopbackSockets tables = netFolder ? LoopbackSockets(*netFolder) : LoopbackSockets();
    const auto row = tables.connection(remotePort, portOf(door));
    if (!row || row->uid != ::getuid()) return std::nullopt;
    // Only the candidates are searched for the inode, so a socket held by some other program comes
    // back as having no owner.
    const auto owner = LoopbackSockets::owner(row->inode, candidates);
    if (!owner) return std::nullopt;
    return owner->executable;
}

std::optional<fs::path> LoopbackPeer::app(std::string_view bundleID) const {
    return LaunchServices({}, appFolders).bundle(bundleID);
}

bool LoopbackPeer::isOwnSafariExtension(std::uint16_t remotePort) const {
    if (relay.empty() || appBundleID.empty()) return false;
    // Made canonical because it is compared as a whole with the paths of running programs; a
    // symbolic link in it would otherwise make the two differ.
    const fs::path expected = CanonicalPath::of(relay);
    const auto pids = BundleProcesses::allPIDs();
    if (!pids) return false;
    std::vector<std::int32_t> candidates;
    for (std::int32_t pid : *pids) {
        if (BundleProcesses::owner(pid) != ::getuid()) continue;
        const auto program = BundleProcesses::program(pid);
        if (program && fs::path(*program) == expected) candidates.push_back(pid);
    }
    const auto program = ownerProgram(remotePort, BrowserCareDoor::registration, candidates);
    // Compared a second time because this path belongs to the process found holding the socket;
    // the candidates were gathered earlier, and a pid may run another program by now.
    if (!program || *program != expected) return false;
    // A development build's relay may pass the second test in place of the first; for other builds
    // only the first counts.
    return isRootControlledProgram(*program) ||
           (BrowserCare::isDevelopmentBuild(appBundleID) && isOwnProtectedProgram(*program));
}

bool LoopbackPeer::isGoogleChrome(std::uint16_t remotePort) const {
    const auto chrome = app(BrowserCare::chromeBundleID);
    if (!chrome) return false;
    const auto listed = BundleProcesses::listed(*chrome);
    if (!listed) return false;
    const auto program = ownerProgram(remotePort, BrowserCareDoor::popup, pidsOf(*listed));
    // Being a candidate is not enough: the executable itself must lie in Chrome's bundle and pass
    // the root-control test.
    return program && BundleProcesses::liesInside(program->string(), *chrome) &&
           isRootControlledProgram(*program);
}

bool LoopbackPeer::isSafari(std::uint16_t remotePort) const {
    const auto safari = app(BrowserCare::safariBundleID);
    if (!safari) return false;
    const auto listed = BundleProcesses::listed(*safari);
    // With no Safari process running there is no pid to start the search from.
    if (!listed || listed->empty()) return false;
    const auto own = pidsOf(*listed);
    const std::set<std::int32_t> ownSet(own.begin(), own.end());
    const auto candidates = BundleProcesses::listed(ownSet, Responsibility::pid);
    if (!candidates) return false;
    const auto program = ownerProgram(remotePort, BrowserCareDoor::popup, *candidates);
    if (!program || !isRootControlledProgram(*program)) return false;
    // Safari's helpers run from elsewhere; they count only while Safari answers for them, and this
    // system names no responsible process, so only Safari's own processes pass.
    return BundleProcesses::liesInside(program->string(), *safari);
}

} // namespace kestrane::ui

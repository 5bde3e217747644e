#pragma once

#include <string>
#include <string_view>

namespace kestrane {

// The fixed names and the protocol version that the app and the helper daemon share.
class PrivilegedHelperInfo {
public:
    // Answered by the helper's "version" call; the client uses a helper only when it matches.
    static constexpr std::string_view protocolVersion = "2";
    // The helper program's file name; it is installed beside the app's own program.
    static constexpr std::string_view executable = "KestraneHelper";

    // appID + ".helper": the helper's service name.
    static std::string label(std::string_view appID);
    // label + ".plist": the name of the helper's launchd property list in the app's data model.
    static std::string plistName(std::string_view appID);
    // label + ".socket" and label + ".service": the systemd units that start the helper on demand.
    static std::string socketUnit(std::string_view appID);
    static std::string serviceUnit(std::string_view appID);
    // "/run/" + label + ".sock": where the live helper listens (the socket unit's ListenStream).
    static std::string socketPath(std::string_view appID);
};

} // namespace kestrane

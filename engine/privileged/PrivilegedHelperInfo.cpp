/*
 * Builds each helper name from the app id through label, so app and daemon agree when both pass
 * the same id: "a.b" gives "a.b.helper" and the socket path "/run/a.b.helper.sock".
 */
#include "engine/privileged/PrivilegedHelperInfo.h"

namespace kestrane {

std::string PrivilegedHelperInfo::label(std::string_view appID) {
    return std::string(appID) + ".helper";
}

std::string PrivilegedHelperInfo::plistName(std::string_view appID) {
    return label(appID) + ".plist";
}

std::string PrivilegedHelperInfo::socketUnit(std::string_view appID) {
    return label(appID) + ".socket";
}

std::string PrivilegedHelperInfo::serviceUnit(std::string_view appID) {
    return label(appID) + ".service";
}

std::string PrivilegedHelperInfo::socketPath(std::string_view appID) {
    return "/run/" + label(appID) + ".sock";
}

} // namespace kestrane

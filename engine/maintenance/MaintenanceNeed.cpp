/*
 * Judges from the state of the system whether maintenance tasks are worth running, and returns the
 * readings keyed by task id. The function readings asks the probes and passes their answers to
 * spotlight and dns, where an unknown answer yields no reading, while permissions inspects the
 * home folder directly. The status-text overload of spotlight and the function tunnels turn raw
 * text and routes into the kinds of values those judgements take.
 */
#include "engine/maintenance/MaintenanceNeed.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;
using Spotlight = MaintenanceProbes::Spotlight;

std::map<std::string, MaintenanceReading> MaintenanceNeed::readings(const fs::path& home,
                                                                    const MaintenanceProbes& probes) {
    // A probe that is not set counts as an unknown answer, since calling an empty std::function
    // would throw.
    const auto state = probes.spotlight ? probes.spotlight() : std::nullopt;
    const auto battery = probes.onBattery ? probes.onBattery() : std::nullopt;
    const auto routes = probes.tunnelRoutes ? probes.tunnelRoutes() : std::nullopt;
    std::map<std::string, MaintenanceReading> found;
    if (auto reading = spotlight(state, battery)) found.emplace("reindexSpotlight", std::move(*reading));
    if (auto reading = dns(routes)) found.emplace("flushDNS", std::move(*reading));
    found.emplace("resetPermissions", permissions(home));
    return found;
}

std::optional<Spotlight> MaintenanceNeed::spotlight(std::string_view status) {
    std::string lower(status);
    // The lambda takes unsigned char because std::tolower is undefined for negative char values,
    // which bytes of non-ASCII text can be.
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The first match wins, so text that contains both "enabled" and "disabled" phrases counts as
    // enabled. Text with none of the phrases is unknown rather than disabled.
    if (lower.find("indexing enabled") != std::string::npos) return Spotlight::enabled;
    if (lower.find("indexing disabled") != std::string::npos) return Spotlight::disabled;
    if (lower.find("server is disabled") != std::string::npos) return Spotlight::disabled;
    return std::nullopt;
}

std::optional<MaintenanceReading> MaintenanceNeed::spotlight(std::optional<Spotlight> state,
                                                             std::optional<bool> onBattery) {
    using Kind = MaintenanceReading::Kind;
    if (!state) return std::nullopt;
    if (*state == Spotlight::disabled) {
        return MaintenanceReading{Kind::notNeeded,
                                  "Die Spotlight-Indizierung des Startvolumes ist ausgeschaltet; ein "
                                  "neuer Index entsteht erst, wenn sie wieder an ist."};
    }
    // An unknown power source is treated like mains power: only a definite true brings the
    // caution.
    if (onBattery == true) {
        return MaintenanceReading{Kind::caution,
                                  "Der Mac läuft gerade auf Akku. Der Neuaufbau beansprucht den Mac bis "
                                  "zu einer Stunde; am Netzteil ist der bessere Moment."};
    }
    return MaintenanceReading{Kind::state, "Die Spotlight-Indizierung des Startvolumes ist eingeschaltet."};
}

std::optional<MaintenanceReading>
MaintenanceNeed::dns(const std::optional<std::vector<std::string>>& tunnels) {
    using Kind = MaintenanceReading::Kind;
    // Unknown and empty differ here: no list gives no reading, while an empty list states that no
    // VPN carries all traffic.
    if (!tunnels) return std::nullopt;
    if (tunnels->empty())
        return MaintenanceReading{Kind::state, "Kein VPN leitet gerade den gesamten Verkehr."};
    return MaintenanceReading{Kind::caution,
                              "Ein VPN (" + conjunction(*tunnels) +
                                  ") leitet gerade den gesamten Verkehr. Das Leeren kann seine "
                                  "Namensauflösung kurz unterbrechen; hilft es nicht, das VPN neu "
                                  "verbinden."};
}

MaintenanceReading MaintenanceNeed::permissions(const fs::path& home) {
    const std::vector<std::pair<std::string, fs::path>> places = {
        {"~", home},
        {"~/Library", home / "Library"},
        {"~/Library/Preferences", home / "Library/Preferences"}};
    std::vector<FolderAccess> folders;
    for (const auto& [name, path] : places) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue; // missing or unreadable: not a problem we can name
        // Ownership and write access are recorded separately because either can fail alone: a
        // folder of another user may be writable through its group, and an own folder may be
        // read-only. Both tests use the real user id.
        folders.push_back({name, st.st_uid == ::getuid(), ::access(path.c_str(), W_OK) == 0});
    }
    return permissions(folders);
}

MaintenanceReading MaintenanceNeed::permissions(const std::vector<FolderAccess>& folders) {
    using Kind = MaintenanceReading::Kind;
    std::vector<std::string> problems;
    for (const FolderAccess& folder : folders) {
        if (!folder.isOwned || !folder.isWritable) problems.push_back(folder.name);
    }
    if (problems.empty()) {
        return MaintenanceReading{Kind::notNeeded,
                                  "Home-Ordner, Library und Einstellungen gehören dir und sind "
                                  "beschreibbar."};
    }
    return MaintenanceReading{Kind::state,
                              "Nötig: Nicht dir oder nicht beschreibbar: " + conjunction(problems) + "."};
}

std::vector<std::string>
MaintenanceNeed::tunnels(const std::vector<DefaultRoute::Route>& routes,
                         const std::function<std::optional<std::string>(std::uint32_t)>& name) {
    constexpr std::uint32_t half = 0x80000000U;
    std::vector<std::string> names;
    for (const DefaultRoute::Route& route : routes) {
        if ((route.flags & DefaultRoute::up) == 0 || (route.flags & DefaultRoute::ifScoped) != 0) continue;
        const bool isDefault =
            route.prefixLength == 0 ||
            (route.prefixLength == 1 && (route.destination == 0 || route.destination == half));
        if (!isDefault) continue;
        // An index for which the callback finds no name is skipped.
        if (auto interface = name(route.index)) names.push_back(std::move(*interface));
    }
    // std::unique removes only neighbouring duplicates, so the names must be sorted first; an
    // interface that holds both halves is then listed once.
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // Keeps a name only if a known prefix is followed by nothing but digits: "utun4" stays, "en0"
    // matches no prefix, and "tunnel0" fails because "nel0" is left after "tun". A bare prefix
    // such as "tun" also stays, since all_of is true for an empty rest.
    std::erase_if(names, [](const std::string& interface) {
        for (const std::string_view prefix : {"utun", "ipsec", "ppp", "tun", "tap"}) {
            if (!interface.starts_with(prefix)) continue;
            const std::string_view rest = std::string_view(interface).substr(prefix.size());
            if (std::ranges::all_of(rest, [](char c) { return c >= '0' && c <= '9'; })) return false;
        }
        return true;
    });
    return names;
}

std::string MaintenanceNeed::conjunction(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The last name is joined with "und" and the earlier ones with commas: three names give
        // "a, b und c", two give "a und b", and one stands alone.
        if (i > 0) text += i + 1 == names.size() ? " und " : ", ";
        text += names[i];
    }
    return text;
}

} // namespace kestrane

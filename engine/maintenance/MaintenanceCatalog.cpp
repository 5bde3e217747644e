#include "engine/maintenance/MaintenanceCatalog.h"

#include "engine/maintenance/MaintenanceProbes.h"

#include <functional>
#include <map>
#include <utility>

namespace kestrane {

namespace {

MaintenanceTask catalogTask(std::string id, std::string title, std::string detail, std::string command,
                            bool needsAdmin, bool isPermanent,
                            std::optional<std::string> warning = std::nullopt) {
    MaintenanceTask task;
    task.id = std::move(id);
    task.title = std::move(title);
    task.detail = std::move(detail);
    task.command = std::move(command);
    task.needsAdmin = needsAdmin;
    task.isPermanent = isPermanent;
    task.warning = std::move(warning);
    return task;
}

std::vector<MaintenanceTask> makeTasks() {
    std::vector<MaintenanceTask> tasks;
    // The resolver's cache; where systemd-resolved does not run there is none to empty.
    tasks.push_back(
        catalogTask("flushDNS", "DNS-Cache leeren",
                    "Hilft, wenn Websites nach einem Umzug oder VPN-Wechsel nicht erreichbar sind.",
                    "/usr/bin/resolvectl flush-caches", true, false));
    // The kernel's page cache: what the disks' contents occupy in memory.
    tasks.push_back(
        catalogTask("freeRAM", "Arbeitsspeicher freigeben",
                    "Leert den Festplatten-Cache im RAM. Programme können danach kurz langsamer starten.",
                    "/usr/bin/sync && /usr/sbin/sysctl -q -w vm.drop_caches=1", true, false));
    tasks.push_back(
        catalogTask("reindexSpotlight", "Spotlight neu indizieren",
                    "Baut den Suchindex des Startvolumes neu auf; das dauert je nach Datenmenge bis "
                    "zu einer Stunde.",
                    "/usr/bin/mdutil -E /", true, false));
    // Twelve nines: thin by as much as there is, with urgency 4.
    tasks.push_back(catalogTask("thinSnapshots", "Lokale Time-Machine-Schnappschüsse ausdünnen",
                                "Gibt Platz frei, den lokale Schnappschüsse belegen. Backups auf dem "
                                "Sicherungsvolume bleiben unberührt.",
                                "/usr/bin/tmutil thinlocalsnapshots / 999999999999 4", true, true));
    // The journal closes its current files first, so that the vacuum reaches every entry so far.
    tasks.push_back(catalogTask(
        "eraseLogs", "Systemprotokolle löschen",
        "Löscht den Hauptbestand des zentralen Systemprotokolls (systemd-Journal). Protokolldateien "
        "einzelner Apps, etwa in ~/Library/Logs, bleiben; neue Einträge schreibt das System weiter.",
        "/usr/bin/journalctl --rotate --vacuum-size=1", true, true,
        "Die gelöschten Protokolle fehlen danach, wenn ein Absturz oder eine Sicherheitsfrage untersucht "
        "werden "
        "soll."));
    // Resets only the calling user's own home, so no administrator rights are needed.
    tasks.push_back(catalogTask("resetPermissions", "Benutzerrechte reparieren",
                                "Setzt die Zugriffsrechte im Home-Ordner auf die Voreinstellung zurück.",
                                "/usr/sbin/diskutil resetUserPermissions / $(/usr/bin/id -u)", false, false));
    return tasks;
}

// What a task needs of the system: the programs its command runs, and the service it works on
// (the command name the kernel shows for it, and the name it is known by).
struct Needs {
    std::vector<std::string> tools;
    std::optional<std::pair<std::string, std::string>> service = std::nullopt;
};

const Needs* needsOf(std::string_view id) {
    static const std::map<std::string, Needs, std::less<>> table{
        {"flushDNS", {{"/usr/bin/resolvectl"}, std::pair{"systemd-resolve", "systemd-resolved"}}},
        {"freeRAM", {{"/usr/bin/sync", "/usr/sbin/sysctl"}}},
        {"reindexSpotlight", {{"/usr/bin/mdutil"}}},
        {"thinSnapshots", {{"/usr/bin/tmutil"}}},
        {"eraseLogs", {{"/usr/bin/journalctl"}, std::pair{"systemd-journal", "systemd-journald"}}},
        {"resetPermissions", {{"/usr/sbin/diskutil", "/usr/bin/id"}}},
    };
    const auto found = table.find(id);
    return found == table.end() ? nullptr : &found->second;
}

} // namespace

const std::vector<MaintenanceTask>& MaintenanceCatalog::tasks() {
    static const std::vector<MaintenanceTask> tasks = makeTasks();
    return tasks;
}

const MaintenanceTask* MaintenanceCatalog::task(std::string_view id) {
    for (const MaintenanceTask& task : tasks())
        if (task.id == id) return &task;
    return nullptr;
}

std::optional<std::string> MaintenanceCatalog::unavailability(std::string_view id,
                                                              const MaintenanceProbes& probes) {
    const Needs* needs = needsOf(id);
    if (!needs) return std::nullopt;
    for (const std::string& tool : needs->tools)
        if (!probes.hasTool || !probes.hasTool(tool))
            return "Nicht verfügbar: " + tool + " gibt es auf diesem System nicht.";
    if (!needs->service) return std::nullopt;
    const auto& [command, name] = *needs->service;
    const std::optional<bool> runs = probes.serviceRuns ? probes.serviceRuns(command) : std::nullopt;
    if (!runs)
        return "Nicht verfügbar: Ob der Dienst " + name + " läuft, lässt sich gerade nicht feststellen.";
    if (!*runs) return "Nicht verfügbar: Der Dienst " + name + " läuft auf diesem System nicht.";
    return std::nullopt;
}

} // namespace kestrane

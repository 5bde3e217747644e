#include "engine/maintenance/MaintenanceCatalog.h"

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
    tasks.push_back(
        catalogTask("flushDNS", "DNS-Cache leeren",
                    "Hilft, wenn Websites nach einem Umzug oder VPN-Wechsel nicht erreichbar sind.",
                    "/usr/bin/dscacheutil -flushcache; /usr/bin/killall -HUP mDNSResponder", true, false));
    tasks.push_back(
        catalogTask("freeRAM", "Arbeitsspeicher freigeben",
                    "Leert den Festplatten-Cache im RAM. Programme können danach kurz langsamer starten.",
                    "/usr/sbin/purge", true, false));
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
    // `log erase` asks for confirmation; the y answers it.
    tasks.push_back(catalogTask(
        "eraseLogs", "Systemprotokolle löschen",
        "Löscht den Hauptbestand des zentralen Systemprotokolls von macOS (Unified Log). Protokolldateien "
        "einzelner Apps, etwa in ~/Library/Logs, bleiben; neue Einträge schreibt macOS weiter.",
        "/usr/bin/printf y | /usr/bin/log erase", true, true,
        "Die gelöschten Protokolle fehlen danach, wenn ein Absturz oder eine Sicherheitsfrage untersucht "
        "werden "
        "soll."));
    // Resets only the calling user's own home, so no administrator rights are needed.
    tasks.push_back(catalogTask("resetPermissions", "Benutzerrechte reparieren",
                                "Setzt die Zugriffsrechte im Home-Ordner auf die Voreinstellung zurück.",
                                "/usr/sbin/diskutil resetUserPermissions / $(/usr/bin/id -u)", false, false));
    return tasks;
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

} // namespace kestrane

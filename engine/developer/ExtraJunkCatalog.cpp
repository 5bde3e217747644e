/*
 * Holds a fixed table of rules for leftover data in the user's home: opened Mail attachments,
 * device backups and downloaded device updates, with German titles and explanations. It is plain
 * data, built on the first call to the accessor and shared by every later one. The rules all point
 * at home folders and target the children of those roots.
 */
#include "engine/developer/ExtraJunkCatalog.h"

namespace kestrane {

const std::vector<JunkRule>& ExtraJunkCatalog::rules() {
    // The lambda fills the table once, even when several threads make the first call together;
    // callers get a reference to that one vector, so it must stay const.
    static const std::vector<JunkRule> table = [] {
        std::vector<JunkRule> r;
        // Arguments are matched by position, and several neighbours are plain booleans or empty
        // optionals, so a swapped pair can still compile.
        r.emplace_back(
            "mailDownloads", "Mail-Anhänge",
            "Kopien von Anhängen, die in Mail geöffnet wurden. Die Anhänge bleiben in den E-Mails "
            "erhalten, solange der Mail-Server sie aufbewahrt.",
            false, std::vector<std::string>{"Library/Containers/com.apple.mail/Data/Library/Mail Downloads"},
            JunkRule::Location::home, JunkRule::Target::childrenOfRoots, std::nullopt, std::nullopt,
            std::set<std::string>{}, std::map<std::string, std::string>{{"com.apple.mail", "Mail"}}, false,
            std::nullopt, false, std::vector<std::string>{},
            std::map<std::string, std::vector<std::string>>{}, JunkRule::Confirmation{});
        r.emplace_back(
            "iosBackups", "iPhone- und iPad-Backups",
            "Achtung: Jeder Eintrag ist die vollständige Sicherung eines Geräts mit Fotos, Nachrichten und "
            "Einstellungen. Ohne Backup in iCloud oder auf einem anderen Mac lassen sich diese Daten danach "
            "nicht wiederherstellen. Nur auswählen, wenn das Gerät anders gesichert ist.",
            false, std::vector<std::string>{"Library/Application Support/MobileSync/Backup"},
            JunkRule::Location::home, JunkRule::Target::childrenOfRoots, std::nullopt, std::nullopt,
            std::set<std::string>{}, std::map<std::string, std::string>{}, false, std::nullopt, false,
            std::vector<std::string>{}, std::map<std::string, std::vector<std::string>>{},
            JunkRule::Confirmation{});
        // One rule covers three root folders. It passes a set holding "ipsw" where the other two
        // rules pass nullopt.
        r.emplace_back(
            "deviceSoftwareUpdates", "iPhone- und iPad-Softwareupdates",
            "Heruntergeladene Systemupdates (IPSW) für iPhone, iPad und iPod; der Finder lädt sie beim "
            "nächsten Update neu.",
            true,
            std::vector<std::string>{"Library/iTunes/iPhone Software Updates",
                                     "Library/iTunes/iPad Software Updates",
                                     "Library/iTunes/iPod Software Updates"},
            JunkRule::Location::home, JunkRule::Target::childrenOfRoots, std::nullopt,
            std::set<std::string>{"ipsw"}, std::set<std::string>{}, std::map<std::string, std::string>{},
            false, std::nullopt, false, std::vector<std::string>{},
            std::map<std::string, std::vector<std::string>>{}, JunkRule::Confirmation{});
        return r;
    }();
    return table;
}

} // namespace kestrane

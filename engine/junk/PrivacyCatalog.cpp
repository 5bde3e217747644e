/*
 * Builds the fixed table of privacy rules. The table is filled once, on the first call of rules;
 * each entry goes through rule, which sets the same options for all and leaves the id, texts, apps
 * and paths to the caller. Small helpers supply those parts: app maps keyed by bundle identifier,
 * and path lists relative to the home folder, in which * stands for a profile folder.
 */
#include "engine/junk/PrivacyCatalog.h"

#include <map>
#include <utility>

namespace kestrane {

namespace {

using Apps = std::map<std::string, std::string>;
using Texts = std::vector<std::string>;

const Apps& safari() {
    static const Apps app{{"com.apple.Safari", "Safari"}};
    return app;
}
const Apps& chrome() {
    static const Apps app{{"com.google.Chrome", "Google Chrome"}};
    return app;
}
const Apps& firefox() {
    static const Apps app{{"org.mozilla.firefox", "Firefox"}};
    return app;
}

const Texts& recentLists() {
    // Four lists times three endings give 12 paths, the first ending in
    // com.apple.LSSharedFileList.RecentApplications.sfl2. Endings that a Mac lacks do no harm
    // here, since only existing roots are offered.
    static const Texts paths = [] {
        Texts list;
        for (const char* name : {"RecentApplications", "RecentDocuments", "RecentServers", "RecentHosts"})
            for (const char* suffix : {"sfl2", "sfl3", "sfl4"})
                list.push_back(std::string("Library/Application Support/com.apple.sharedfilelist/"
                                           "com.apple.LSSharedFileList.") +
                               name + "." + suffix);
        return list;
    }();
    return paths;
}

// Every privacy rule offers its existing roots whole and is never preselected.
JunkRule rule(std::string id, std::string title, std::string detail, const Apps& closedApps, Texts roots) {
    // The arguments are positional and several are a bare false, nullopt or {}, so a change to the
    // parameters of JunkRule's constructor must be carried over here in the same order.
    return JunkRule(std::move(id), std::move(title), std::move(detail), false, std::move(roots),
                    JunkRule::Location::home, JunkRule::Target::roots, std::nullopt, std::nullopt, {},
                    closedApps, false, std::nullopt, false, {}, {}, JunkRule::Confirmation{});
}

// Chrome keeps one folder per profile; the pattern reaches every profile.
Texts chromeProfiles(std::initializer_list<const char*> names) {
    Texts roots;
    for (const char* name : names)
        roots.push_back(std::string("Library/Application Support/Google/Chrome/*/") + name);
    return roots;
}

// Firefox generates the names of its profile folders, so they can only be reached by a pattern and
// not listed here.
Texts firefoxProfiles(std::initializer_list<const char*> names) {
    Texts roots;
    for (const char* name : names)
        roots.push_back(std::string("Library/Application Support/Firefox/Profiles/*/") + name);
    return roots;
}

} // namespace

const std::vector<JunkRule>& PrivacyCatalog::rules() {
    static const std::vector<JunkRule> table = [] {
        // Shared by the three cookie rules. rule takes its strings by value, so its moves empty a
        // copy and not this text.
        const std::string logins = "Anmeldungen auf Websites gehen dabei verloren.";
        std::vector<JunkRule> r;
        // SQLite keeps recent changes in the -wal file and an index to them in -shm, so these go
        // together with the database; a -wal left behind could still hold visited pages.
        r.push_back(
            rule("safariHistory", "Safari-Verlauf",
                 "Besuchte Seiten. Bei aktiver iCloud-Synchronisierung kann der Verlauf von anderen Geräten "
                 "zurückkommen.",
                 safari(),
                 {"Library/Safari/History.db", "Library/Safari/History.db-wal",
                  "Library/Safari/History.db-shm", "Library/Safari/History.db-lock"}));
        // Two places for the same file, inside Safari's container and outside it; whichever exists
        // is offered.
        r.push_back(rule("safariSession", "Safari-Sitzung", "Die zuletzt geöffneten Fenster und Tabs.",
                         safari(),
                         {"Library/Containers/com.apple.Safari/Data/Library/Safari/LastSession.plist",
                          "Library/Safari/LastSession.plist"}));
        r.push_back(rule("safariCookies", "Safari-Cookies", logins, safari(),
                         {"Library/Containers/com.apple.Safari/Data/Library/Cookies/Cookies.binarycookies",
                          "Library/Cookies/Cookies.binarycookies"}));
        r.push_back(rule("chromeHistory", "Chrome-Verlauf",
                         "Besuchte Seiten und Download-Verlauf aller Chrome-Profile.", chrome(),
                         chromeProfiles({"History", "History-journal", "Visited Links", "Top Sites"})));
        r.push_back(rule("chromeSession", "Chrome-Sitzungen",
                         "Gespeicherte Fenster und Tabs aller Chrome-Profile.", chrome(),
                         chromeProfiles({"Sessions", "Current Session", "Current Tabs"})));
        r.push_back(rule(
            "chromeCookies", "Chrome-Cookies", logins, chrome(),
            chromeProfiles({"Cookies", "Cookies-journal", "Network/Cookies", "Network/Cookies-journal"})));
        // Chrome keeps passwords in a separate file, Login Data; adding it to these names would
        // break the promise in the text.
        r.push_back(
            rule("chromeAutofill", "Chrome-Formulardaten",
                 "Autofill-Einträge, Adressen und gespeicherte Zahlungskarten. Passwörter bleiben erhalten.",
                 chrome(), chromeProfiles({"Web Data", "Web Data-journal"})));
        r.push_back(rule("firefoxCookies", "Firefox-Cookies", logins, firefox(),
                         firefoxProfiles({"cookies.sqlite", "cookies.sqlite-wal"})));
        // The shared file is places.sqlite; adding it here would delete the bookmarks along with
        // the history.
        r.push_back(
            rule("firefoxForms", "Firefox-Formulardaten",
                 "Eingaben in Formularfeldern. Der Verlauf liegt mit den Lesezeichen in einer Datei und "
                 "bleibt deshalb unangetastet.",
                 firefox(), firefoxProfiles({"formhistory.sqlite"})));
        r.push_back(rule("firefoxSession", "Firefox-Sitzungen", "Gespeicherte Fenster und Tabs.", firefox(),
                         firefoxProfiles({"sessionstore.jsonlz4", "sessionstore-backups"})));
        // These lists belong to no single app, so the map of apps stays empty, as in the next
        // rule.
        r.push_back(
            rule("recentItems", "Zuletzt benutzte Objekte",
                 "Die Listen zuletzt geöffneter Dokumente, Programme und Server; macOS legt sie neu an.", {},
                 recentLists()));
        r.push_back(rule("quarantineEvents", "Download-Protokoll von macOS",
                         "macOS protokolliert hier jede heruntergeladene Datei mit ihrer Herkunft.", {},
                         {"Library/Preferences/com.apple.LaunchServices.QuarantineEventsV2"}));
        return r;
    }();
    return table;
}

} // namespace kestrane

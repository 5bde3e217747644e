/*
 * Builds one fixed table of four clean-up rules for what downloading and installing leave behind
 * in the home folder. A local helper fills in the arguments the rules share, and each entry adds
 * its own texts, folders, extensions and minimum age. Only the ZIP rule carries a callback, which
 * leaves the decision about a candidate to InstallerArchive.
 */
#include "engine/junk/InstallerCatalog.h"

#include "engine/junk/InstallerArchive.h"

#include <utility>

namespace kestrane {

namespace {

JunkRule rule(std::string id, std::string title, std::string detail, std::vector<std::string> roots,
              std::optional<std::set<std::string>> extensions, std::optional<int> minAgeDays,
              JunkRule::Confirmation confirms = {}) {
    // The location is the home folder and the target is the children of the roots, so a root is a
    // name such as "Downloads", not an absolute path.
    return JunkRule(std::move(id), std::move(title), std::move(detail), false, std::move(roots),
                    JunkRule::Location::home, JunkRule::Target::childrenOfRoots, minAgeDays,
                    std::move(extensions), {}, {}, false, std::nullopt, false, {}, {}, std::move(confirms));
}

} // namespace

const std::vector<JunkRule>& InstallerCatalog::rules() {
    // Built on the first call, once even with concurrent callers; later calls return a reference
    // to the same table.
    static const std::vector<JunkRule> table = [] {
        const std::vector<std::string> userFolders{"Downloads", "Desktop", "Documents"};
        std::vector<JunkRule> r;
        r.push_back(rule("diskImages", "Disk-Images und Installer",
                         "DMG-, ISO-, PKG- und XIP-Dateien in Downloads, Schreibtisch und Dokumente. Nicht "
                         "vorausgewählt.",
                         userFolders, std::set<std::string>{"dmg", "iso", "pkg", "mpkg", "xip"},
                         std::nullopt));
        r.push_back(
            rule("installerZips", "ZIP-Archive installierter Apps",
                 "ZIP-Dateien in Downloads, Schreibtisch und Dokumente, die nur Apps enthalten, die schon in "
                 "derselben oder einer neueren Version installiert oder daneben entpackt sind. Nicht "
                 "vorausgewählt.",
                 userFolders, std::set<std::string>{"zip"}, std::nullopt,
                 [](const std::filesystem::path& candidate, const std::filesystem::path& home) {
                     // The extension says nothing about the content, so a ZIP also has to pass
                     // this check of the apps inside it.
                     return InstallerArchive::isInstalledApp(candidate, home);
                 }));
        r.push_back(rule(
            "incompleteDownloads", "Abgebrochene Downloads",
            "Unvollständige Dateien von Chrome, Firefox und Safari im Download-Ordner. Der Browser setzt "
            "einen Download danach nicht mehr fort.",
            {"Downloads"}, std::set<std::string>{"crdownload", "part", "download"}, 7));
        // Passes no extension set, so the age of 90 days is what selects here.
        r.push_back(rule("oldDownloads", "Alte Downloads", "Dateien im Download-Ordner.", {"Downloads"},
                         std::nullopt, 90));
        return r;
    }();
    return table;
}

} // namespace kestrane

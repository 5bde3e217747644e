/*
 * Collects what an installed app has left in the user's Library, in system folders, in Downloads
 * and in the home folder, and turns it into sized records with a reason for each. leftovers()
 * checks the identifier, builds one Search, runs its steps in a fixed order and then asks for the
 * records. The steps share a map of finds by path and sets of marked paths; later steps read what
 * earlier ones put there, so their order is part of the logic. Each step describes the entries it
 * wants, lists them from a snapshot or the disk, and then tests each entry itself. places() names
 * the folders a snapshot has to cover.
 */
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/ConcurrentWork.h"
#include "engine/foundation/FileSizer.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/foundation/SystemSafetyPolicy.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/uninstaller/LeftoverFinder.h"
#include "engine/uninstaller/LeftoverSnapshot.h"
#include "engine/uninstaller/NameText.h"

#include <algorithm>
#include <functional>
#include <sys/stat.h>

namespace kestrane {

namespace fs = std::filesystem;
using namespace NameText;

namespace {

// The text serves both as a path below Library and as part of the reason shown. places() reads
// this list too, so a folder added here also reaches the snapshot.
const std::vector<std::string> identifierFolders = {"Application Support",
                                                    "Caches",
                                                    "Containers",
                                                    "Application Scripts",
                                                    "HTTPStorages",
                                                    "WebKit",
                                                    "Saved Application State",
                                                    "Preferences",
                                                    "Preferences/ByHost",
                                                    "Cookies",
                                                    "LaunchAgents",
                                                    "Logs"};
const std::vector<std::string> nameFolders = {"Application Support", "Caches", "Logs"};
const std::vector<std::string> preferenceFolders = {"Preferences", "Preferences/ByHost"};
const std::vector<std::string> updateCacheFolders = {"Caches", "Application Support/Caches"};
const std::vector<std::string> crashDataFolders = {"SentryCrash", "com.plausiblelabs.crashreporter.data"};
const std::vector<std::string> crashReportFolders = {"Logs/DiagnosticReports",
                                                     "Application Support/CrashReporter"};
const std::vector<std::string> systemRoots = {"Library", "Library/Application Support", "Library/Logs",
                                              "Library/LaunchAgents", "Library/LaunchDaemons"};
// Ends the reason of each find of kind systemFile; the semicolon joins it to the text before it.
const std::string systemSuffix = "; löschen ist endgültig und braucht das Administratorpasswort";

std::string nameOf(const fs::path& url) {
    return url.filename().string();
}

// Looks only at the name of the direct parent, so it holds for the user's job folder and the
// system's alike.
bool liesInJobFolder(const fs::path& url) {
    const std::string parent = url.parent_path().filename().string();
    return parent == "LaunchAgents" || parent == "LaunchDaemons";
}

bool isRealFolder(const fs::path& url) {
    return LeftoverFinder::isRealFolder(url);
}

// A name made of separators alone has no word to look for: its variants would be empty or
// separators only.
bool longEnoughAndPlain(const std::string& text) {
    // Counts characters, not bytes. A name such as "Zed" has three and is not searched for,
    // because so short a word turns up in too many unrelated names.
    return UnicodeText::characterCount(text) >= 4 && LeftoverFinder::isPlainComponent(text) &&
           !LeftoverFinder::nameParts(UnicodeText::lower(text)).empty();
}

using Place = LeftoverSnapshot::Place;
using Wanted = LeftoverSnapshot::Wanted;

// What match() needs of an entry to find it by the identifier: a name starting with it when it has
// fewer than three parts, else one containing it.
void wantIdentifier(Wanted& wanted, const std::string& id) {
    const std::string lowered = UnicodeText::lower(id);
    // This limit has to agree with the one in match(): with a snapshot, an entry not asked for
    // here is not offered to match() at all.
    if (dotParts(lowered).size() < 3)
        wanted.prefixes.push_back(lowered);
    else
        wanted.containing.push_back(lowered);
}

// What match() and isPreference() need of an entry to find it by the app's name: every name part
// among the pieces of its stem.
void wantName(Wanted& wanted, const std::optional<std::string>& name) {
    if (!name) return;
    std::vector<std::string> parts = LeftoverFinder::nameParts(UnicodeText::lower(*name));
    if (!parts.empty()) wanted.pieces.push_back(std::move(parts));
}

// The prefixes only narrow the listing and are given in lower case. Each caller still tests the
// entries it gets back, since a prefix also fits longer names.
Wanted prefixed(std::vector<std::string> prefixes) {
    Wanted wanted;
    wanted.prefixes = std::move(prefixes);
    return wanted;
}

// For launch jobs, which may be recognised by their content whatever they are called.
const Wanted everything{.everything = true};

// One search for one app: the derived values, the finds and their marks.
class Search {
public:
    // Keeps references to the finder, the app, the installed identifiers and the stop token, so
    // all of them must outlive the search. The system policy comes from the snapshot if it has one
    // for this system root, and is built anew otherwise.
    Search(const LeftoverFinder& finder, const LeftoverSnapshot* snapshot, const InstalledApp& app,
           const LeftoverFinder::InstalledIDs& installed, const std::stop_token& stop)
        : finder_(finder), folders_(snapshot), overSnapshot_(snapshot != nullptr), app_(app),
          installed_(installed), stop_(stop), appID_(app.bundleID),
          lowerID_(UnicodeText::lower(app.bundleID)), appName_(UnicodeText::isolated(app.name)),
          fileStem_(app.url.stem().string()),
          policy_(snapshot && snapshot->systemPolicy(finder.systemRoot)
                      ? *snapshot->systemPolicy(finder.systemRoot)
                      : SystemSafetyPolicy::uninstaller(finder.systemRoot)) {
        // Has to come before the loop below, which must know the app's own helpers to keep them
        // out of the other apps.
        helperIDs_ = LeftoverFinder::helperIdentifiers(app.url, appID_, finder.appFolders, stop);
        for (const std::string& id : helperIDs_)
            helperSet_.insert(UnicodeText::lower(id));
        for (const std::string& lowered : installed.lowered()) {
            // The app and its helpers are not others: counted as such, they would claim the app's
            // own files or make them look shared.
            if (lowered == lowerID_ || helperSet_.count(lowered)) continue;
            others_.push_back(std::cref(lowered));
            // A sibling's identifier extends this one, as "com.acme.editor.pro" or
            // "com.acme.editorpro" extends "com.acme.editor". Its files would pass the identifier
            // tests of this app, so the steps ask ofSibling() and leave them alone.
            if (lowered.size() > lowerID_.size() && startsWith(lowered, lowerID_))
                siblings_.push_back(lowered);
        }
        // Stays empty for a name too short or not plain, which switches off the searches that rely
        // on it.
        if (longEnoughAndPlain(app.name)) searchName_ = app.name;
        vendor_ = LeftoverFinder::vendor(appID_);
        if (vendor_) {
            // An identifier of the same vendor holds the vendor's second part; only those are asked
            // for their vendor.
            const std::string_view second = std::string_view(*vendor_).substr(vendor_->find('.') + 1);
            sameVendorInstalled_ = std::any_of(others_.begin(), others_.end(), [&](const std::string& other) {
                return other.find(second) != std::string::npos && LeftoverFinder::vendor(other) == vendor_;
            });
        }
    }

    // The order carries meaning. The privileged tools are found partly through daemons from the
    // system roots, further jobs through those tools, and the marking steps come last because they
    // need the complete finds. A stop is noticed between steps and once more at the end, and makes
    // the result false so that unfinished finds are not used.
    bool run() {
        const std::vector<std::function<void()>> steps = {
            [&] { identifierFolderStep(); }, [&] { nameFolderStep(); },  [&] { oneLevelStep(); },
            [&] { preferenceStep(); },       [&] { updateCacheStep(); }, [&] { crashDataStep(); },
            [&] { userAgentStep(); },        [&] { systemRootStep(); },  [&] { vendorFolderStep(); },
            [&] { helperItemStep(); },       [&] { crashReportStep(); }, [&] { privilegedToolStep(); },
            [&] { toolJobStep(); },          [&] { installerStep(); },   [&] { knownUserDataStep(); },
            [&] { homeFolderStep(); },       [&] { appGroupStep(); },    [&] { markJobsOfOthers(); },
            [&] { markToolGroups(); }};
        for (const auto& step : steps) {
            if (stop_.stop_requested()) return false;
            step();
        }
        return !stop_.stop_requested();
    }

    std::optional<std::vector<Leftover>> records(const std::vector<fs::path>& copies,
                                                 const std::vector<fs::path>& namesakes) const;

private:
    struct Found {
        std::string reason;
        Leftover::Kind kind;
    };

    // The first find of a path wins: a later step changes neither its reason nor its kind. Steps
    // with the more telling reason therefore run earlier.
    void add(const fs::path& url, std::string reason, Leftover::Kind kind = Leftover::Kind::file) {
        found_.try_emplace(url, Found{std::move(reason), kind});
    }

    // Looks for the sibling anywhere in the name, so a team prefix in front of it does not hide
    // it.
    bool ofSibling(const std::string& name) const {
        const std::string lowered = UnicodeText::lower(name);
        return std::any_of(siblings_.begin(), siblings_.end(), [&](const std::string& sibling) {
            return lowered.find(sibling) != std::string::npos;
        });
    }

    // Asked about finds that rest on the app's name alone. If the entry carries the identifier of
    // another installed app, that is the stronger evidence and the entry is left to it.
    bool ofOtherApp(const std::string& name) const {
        return std::any_of(others_.begin(), others_.end(), [&](const std::string& other) {
            return !other.empty() && LeftoverFinder::match(name, other, std::nullopt).byID;
        });
    }

    // Both paths are resolved before comparing. The slash at the end of appPrefix() keeps
    // "/Applications/Acme.app-old/tool" from passing as part of "/Applications/Acme.app".
    bool startsInsideApp(const fs::path& job) const {
        const auto program = LeftoverFinder::program(job);
        return program && startsWith(CanonicalPath::of(*program), appPrefix());
    }

    // For "com.acme.editor", the tool "com.acme.editor.agent" is its own. "com.acme.agent" is its
    // own only while no other app of the vendor is installed, and "org.other.agent" counts as
    // shared in any case. Without a known vendor everything is shared, as nothing ties the tool to
    // this app.
    bool helperIsShared(const std::string& name) const {
        const std::string lowered = UnicodeText::lower(name);
        if (sameVendorInstalled_ && lowered.find(lowerID_) == std::string::npos) return true;
        if (!vendor_) return true;
        return !startsWith(lowered, *vendor_ + ".");
    }

    fs::path library() const { return finder_.home / "Library"; }

    // The entries of the place that may be wanted: candidates from the snapshot, else all of them.
    std::vector<fs::path> list(const Place& place, const Wanted& wanted) const {
        return folders_.entries(place, wanted);
    }
    std::vector<fs::path> inLibrary(const std::string& relative, const Wanted& wanted) const {
        return list({library(), relative}, wanted);
    }
    std::vector<fs::path> inSystem(const std::string& relative, const Wanted& wanted) const {
        return list({finder_.systemRoot, relative}, wanted);
    }

    void identifierFolderStep() {
        // belongs() accepts only names that begin with the identifier, so this prefix loses no
        // find.
        const Wanted wanted = prefixed({lowerID_});
        for (const std::string& folder : identifierFolders)
            for (const fs::path& entry : inLibrary(folder, wanted))
                if (LeftoverFinder::belongs(nameOf(entry), appID_) && !ofSibling(nameOf(entry)))
                    add(entry, "Bundle-ID in " + folder);
    }

    // The whole entry name must equal a variant: "Acme Editor" is found, "Acme Editor Pro" is not.
    // The prefix in the request merely limits what is listed.
    void nameFolderStep() {
        if (!searchName_) return;
        const std::set<std::string> variants = LeftoverFinder::nameVariants(*searchName_);
        const Wanted wanted = prefixed({variants.begin(), variants.end()});
        for (const std::string& folder : nameFolders)
            for (const fs::path& entry : inLibrary(folder, wanted))
                if (variants.count(UnicodeText::lower(nameOf(entry))) && !ofSibling(nameOf(entry)))
                    add(entry, "App-Name in " + folder);
    }

    // Gathers Library folders and the per-user cache and temporary folders into one list of
    // targets, so that all go through the same test and differ only in the reason they show.
    void oneLevelStep() {
        struct Target {
            Place place;
            std::string byID;
            std::string byName;
        };
        std::vector<Target> targets;
        for (const std::string& folder : LeftoverFinder::oneLevelFolders()) {
            const std::string label = folder.empty() ? "Library" : folder;
            targets.push_back({{library(), folder}, "Bundle-ID in " + label, "App-Name in " + label});
        }
        for (const fs::path& folder : finder_.userFolders) {
            if (LeftoverFinder::isTemporaryFolder(folder))
                targets.push_back({{folder, ""},
                                   "Bundle-ID im temporären Ordner von macOS",
                                   "App-Name im temporären Ordner von macOS"});
            else
                targets.push_back({{folder, ""},
                                   "Bundle-ID im Cache-Ordner von macOS",
                                   "App-Name im Cache-Ordner von macOS"});
        }
        Wanted wanted;
        wantIdentifier(wanted, appID_);
        wantName(wanted, searchName_);
        for (const Target& target : targets) {
            const bool isLibrary = target.place.folder() == library();
            for (const fs::path& entry : list(target.place, wanted)) {
                const std::string name = nameOf(entry);
                if (ofSibling(name)) continue;
                // Applies only directly in Library: an app may be named like one of the standard
                // entries there, and that entry must not become a find.
                if (isLibrary && SafetyPolicy::isStandardLibraryEntry(name)) continue;
                const LeftoverFinder::Match found = LeftoverFinder::match(name, appID_, searchName_);
                if (found.byID)
                    add(entry, target.byID);
                else if (found.byName && !ofOtherApp(name))
                    add(entry, target.byName);
            }
        }
    }

    void preferenceStep() {
        // isPreference() finds an entry by every part of the identifier or every part of the name.
        Wanted wanted;
        // The same limit of three parts as in isPreference(); a shorter identifier finds nothing
        // there and need not be asked for.
        if (std::vector<std::string> parts = dotParts(lowerID_); parts.size() >= 3)
            wanted.pieces.push_back(std::move(parts));
        wantName(wanted, searchName_);
        for (const std::string& folder : preferenceFolders)
            for (const fs::path& entry : inLibrary(folder, wanted)) {
                const std::string name = nameOf(entry);
                if (ofSibling(name) || !LeftoverFinder::isPreference(name, appID_, searchName_)) continue;
                // The second call leaves out the name and so tells whether the identifier alone
                // was enough. If not, the find rests on the name, and another app with its
                // identifier in the entry takes precedence.
                if (LeftoverFinder::isPreference(name, appID_, std::nullopt) || !ofOtherApp(name))
                    add(entry, "Bundle-ID in " + folder);
            }
    }

    // Uses both the app's name and the stem of its bundle file, since the two can differ: "Acme
    // Editor" may be stored as "AcmeEdit.app". The stem has not been checked for length before, so
    // that happens here.
    std::set<std::string> updaterVariants() const {
        std::set<std::string> names;
        std::vector<std::string> sources;
        if (searchName_) sources.push_back(*searchName_);
        sources.push_back(fileStem_);
        for (const std::string& source : sources)
            if (longEnoughAndPlain(source))
                for (const std::string& variant : LeftoverFinder::nameVariants(source))
                    names.insert(variant);
        return names;
    }

    void updateCacheStep() {
        std::set<std::string> updaterNames;
        // For "Acme Editor" this looks for "acme editor-updater", "acmeeditor-updater",
        // "acme-editor-updater" and "acme_editor-updater", each as a whole name.
        for (const std::string& variant : updaterVariants())
            updaterNames.insert(variant + "-updater");
        const Wanted wanted = prefixed({updaterNames.begin(), updaterNames.end()});
        for (const std::string& folder : updateCacheFolders)
            for (const fs::path& entry : inLibrary(folder, wanted))
                if (updaterNames.count(UnicodeText::lower(nameOf(entry))) && !ofSibling(nameOf(entry)))
                    add(entry, "Update-Cache von " + appName_ + " in " + folder);
    }

    // Below these shared crash folders an app has an entry under either its identifier or its
    // name, so both kinds of prefix go into one request.
    void crashDataStep() {
        const std::set<std::string> variantNames = updaterVariants();
        Wanted wanted = prefixed({variantNames.begin(), variantNames.end()});
        wanted.prefixes.push_back(lowerID_);
        for (const std::string& folder : crashDataFolders)
            for (const fs::path& entry : inLibrary("Caches/" + folder, wanted)) {
                const std::string name = nameOf(entry);
                if (ofSibling(name)) continue;
                if (LeftoverFinder::belongs(name, appID_) || variantNames.count(UnicodeText::lower(name)))
                    add(entry, "Absturzdaten von " + appName_ + " in Caches/" + folder);
            }
    }

    // The job's file name plays no part: what counts is that it names the app's identifier or
    // starts a program inside the app. That is why all entries are requested.
    void userAgentStep() {
        for (const fs::path& entry : inLibrary("LaunchAgents", everything))
            if (LeftoverFinder::associatedBundleIDs(entry).count(lowerID_) || startsInsideApp(entry))
                add(entry, "Startobjekt von " + appName_);
    }

    void systemRootStep() {
        for (const std::string& root : systemRoots) {
            const bool jobs = root == "Library/LaunchAgents" || root == "Library/LaunchDaemons";
            const std::string reason = "Systemordner /" + root + systemSuffix;
            // Launch jobs are also found by what they start and name, read from each of them.
            Wanted wanted;
            wanted.everything = jobs;
            wantIdentifier(wanted, appID_);
            wantName(wanted, searchName_);
            for (const fs::path& entry : inSystem(root, wanted)) {
                const std::string name = nameOf(entry);
                // The policy has the last word on system entries: what it does not allow to be
                // removed is not even shown as a find.
                if (ofSibling(name) || SystemSafetyPolicy::isStandardSystemEntry(name) ||
                    !policy_.canRemove(entry))
                    continue;
                // Launch jobs are not matched by the app's name, only by identifier or content,
                // since a job that merely shares a word with the app may start something else.
                const LeftoverFinder::Match found =
                    LeftoverFinder::match(name, appID_, jobs ? std::nullopt : searchName_);
                if (found.byID || (found.byName && !ofOtherApp(name)) ||
                    (jobs &&
                     (LeftoverFinder::associatedBundleIDs(entry).count(lowerID_) || startsInsideApp(entry))))
                    add(entry, reason, Leftover::Kind::systemFile);
            }
        }
    }

    // Looks inside folders named after the vendor, such as "Acme" for "com.acme.editor". The
    // vendor's folder itself is not added, because other apps of the vendor may keep their data in
    // it; only fitting items directly within it are.
    void vendorFolderStep() {
        if (!vendor_) return;
        const std::string vendorWord = LeftoverFinder::compact(vendor_->substr(vendor_->rfind('.') + 1));
        // A vendor word of one or two characters would fit folders that have nothing to do with
        // it.
        if (UnicodeText::characterCount(vendorWord) < 3) return;
        struct Root {
            Place place;
            std::string label;
            bool system;
        };
        std::vector<Root> roots = {{{library(), "Application Support"}, "Application Support", false},
                                   {{library(), "Caches"}, "Caches", false},
                                   {{library(), "Logs"}, "Logs", false}};
        for (const std::string& relative : SystemSafetyPolicy::uninstallerVendorRoots())
            roots.push_back({{finder_.systemRoot, relative}, relative, true});
        Wanted wanted;
        wanted.compacted.push_back(vendorWord);
        const std::optional<std::string> nameWord =
            searchName_ ? std::optional(LeftoverFinder::compact(*searchName_)) : std::nullopt;
        for (const Root& root : roots)
            for (const fs::path& folder : list(root.place, wanted)) {
                // A folder that is already a find covers its contents, and adding items from
                // inside it would count them twice.
                if (LeftoverFinder::compact(nameOf(folder)) != vendorWord || !isRealFolder(folder) ||
                    found_.count(folder))
                    continue;
                const std::string vendorPath = root.label + "/" + nameOf(folder);
                const Place vendorPlace{root.place.base, root.place.relative + "/" + nameOf(folder)};
                // The contents of a vendor folder are not among places(), so they are read here,
                // once the folder is known to fit.
                for (const fs::path& item : LeftoverSnapshot::children(vendorPlace))
                    vendorItem(item, root.system, vendorPath, vendorWord, nameWord);
            }
    }

    // Accepts an item by identifier, by the full app name, or by the name without the vendor in
    // front. With the vendor word "acme" and the app word "acmeeditor", an item reading "editor"
    // fits. The remainder needs at least four characters, so for "acmepro" an item "pro" does not.
    void vendorItem(const fs::path& item, bool system, const std::string& vendorPath,
                    const std::string& vendorWord, const std::optional<std::string>& nameWord) {
        const std::string name = nameOf(item);
        if (ofSibling(name)) return;
        const bool byID = LeftoverFinder::match(name, appID_, std::nullopt).byID;
        if (!byID) {
            if (!nameWord) return;
            const std::string itemWord = LeftoverFinder::compact(name);
            const bool nameEqual = itemWord == *nameWord;
            const bool restEqual =
                startsWith(*nameWord, vendorWord) &&
                UnicodeText::characterCount(*nameWord) >= UnicodeText::characterCount(vendorWord) + 4 &&
                nameWord->substr(vendorWord.size()) == itemWord;
            if ((!nameEqual && !restEqual) || ofOtherApp(name)) return;
            // The shortened name is the weakest evidence. If another installed app of the vendor
            // has the item's word in its identifier, as "com.acme.editorlite" has "editor", the
            // item is kept as a find but marked shared.
            if (restEqual && !nameEqual)
                for (const std::string& other : others_)
                    if (LeftoverFinder::vendor(other) == vendor_ &&
                        LeftoverFinder::compact(other).find(itemWord) != std::string::npos)
                        shared_.insert(item);
        }
        if (system) {
            if (policy_.canRemove(item))
                add(item, "Systemordner /" + vendorPath + systemSuffix, Leftover::Kind::systemFile);
        } else {
            add(item, byID ? "Bundle-ID in " + vendorPath : "App-Name im Herstellerordner " + vendorPath);
        }
    }

    // Looks for files of the programs bundled in the app, which carry identifiers of their own. It
    // runs after the searches for the app itself and skips their finds, so the app's own reason is
    // kept.
    void helperItemStep() {
        std::vector<std::string> helperList;
        // A helper whose identifier contains that of a sibling app is left to the sibling.
        for (const std::string& id : helperIDs_)
            if (!ofSibling(id)) helperList.push_back(UnicodeText::lower(id));
        std::set<fs::path> helperFound;
        if (!helperList.empty()) {
            auto ofHelper = [&](const std::string& name) {
                const std::string lowered = UnicodeText::lower(name);
                return std::any_of(helperList.begin(), helperList.end(), [&](const std::string& helper) {
                    return lowered == helper || startsWith(lowered, helper + ".");
                });
            };
            // Two requests for two tests: ofHelper() needs the identifier at the start of the
            // name, while match() in the user folders also finds it further inside.
            const Wanted byPrefix = prefixed(helperList);
            Wanted byMatch;
            for (const std::string& helper : helperList)
                wantIdentifier(byMatch, helper);
            for (const std::string& folder : identifierFolders)
                for (const fs::path& entry : inLibrary(folder, byPrefix))
                    if (!found_.count(entry) && ofHelper(nameOf(entry))) {
                        add(entry, "Bundle-ID eines Programms in " + appName_ + ", in " + folder);
                        helperFound.insert(entry);
                    }
            for (const fs::path& folder : finder_.userFolders)
                for (const fs::path& entry : list({folder, ""}, byMatch)) {
                    if (found_.count(entry)) continue;
                    const bool byHelper =
                        std::any_of(helperList.begin(), helperList.end(), [&](const std::string& helper) {
                            return LeftoverFinder::match(nameOf(entry), helper, std::nullopt).byID;
                        });
                    if (!byHelper) continue;
                    add(entry, "Bundle-ID eines Programms in " + appName_ +
                                   ", im Cache- oder temporären Ordner von macOS");
                    helperFound.insert(entry);
                }
        }
        // While another app of the vendor is installed, it may use the same helper. Only entries
        // that contain this app's identifier are then surely its own.
        if (sameVendorInstalled_)
            for (const fs::path& url : helperFound)
                if (UnicodeText::lower(nameOf(url)).find(lowerID_) == std::string::npos) shared_.insert(url);
    }

    void crashReportStep() {
        std::set<std::string> crashNames;
        if (searchName_ && longEnoughAndPlain(*searchName_))
            crashNames.insert(UnicodeText::lower(*searchName_));
        if (longEnoughAndPlain(fileStem_)) crashNames.insert(UnicodeText::lower(fileStem_));
        // After the name comes either an underscore or a hyphen with a number. So "acme-12.ips" is
        // a report of "acme", while "acme-helper-12.ips" is not, as it names another program.
        auto isCrashReport = [&](const std::string& name) {
            const std::string lowered = UnicodeText::lower(name);
            return std::any_of(crashNames.begin(), crashNames.end(), [&](const std::string& crash) {
                if (startsWith(lowered, crash + "_")) return true;
                return startsWith(lowered, crash + "-") &&
                       UnicodeText::startsWithNumber(std::string_view(lowered).substr(crash.size() + 1));
            });
        };
        const Wanted wanted = prefixed({crashNames.begin(), crashNames.end()});
        for (const std::string& folder : crashReportFolders)
            for (const fs::path& entry : inLibrary(folder, wanted))
                if (isCrashReport(nameOf(entry)) && !LeftoverFinder::isDirectory(entry))
                    add(entry, "Absturzbericht von " + appName_);
        // The system's reports are handled apart from the user's because they need the policy's
        // consent and a different kind.
        for (const fs::path& entry : inSystem("Library/Logs/DiagnosticReports", wanted))
            if (isCrashReport(nameOf(entry)) && !LeftoverFinder::isDirectory(entry) &&
                policy_.canRemove(entry))
                add(entry,
                    "Absturzbericht von " + appName_ + " in /Library/Logs/DiagnosticReports" + systemSuffix,
                    Leftover::Kind::systemFile);
    }

    // Depends on systemRootStep(): the daemons found there show which tools the app has started,
    // even when a tool's own name gives no hint of it.
    void privilegedToolStep() {
        std::set<std::string> jobPrograms;
        for (const auto& [url, entry] : found_)
            if (url.parent_path().filename() == "LaunchDaemons")
                if (const auto program = LeftoverFinder::program(url))
                    jobPrograms.insert(CanonicalPath::of(*program));
        privileged_ = LeftoverFinder::privilegedExecutables(app_.url);
        // A tool a found job starts may have any name.
        Wanted wanted = prefixed({privileged_.begin(), privileged_.end()});
        // Without such a job the prefixes suffice; with one, a tool can be recognised by its path
        // alone, so the whole folder has to be listed.
        wanted.everything = !jobPrograms.empty();
        wanted.prefixes.push_back(lowerID_);
        for (const std::string& id : helperIDs_)
            wanted.prefixes.push_back(UnicodeText::lower(id));
        for (const fs::path& tool : inSystem("Library/PrivilegedHelperTools", wanted)) {
            const std::string name = nameOf(tool);
            if (ofSibling(name) || !policy_.canRemove(tool)) continue;
            // Four ways to belong: by the app's identifier, by that of a helper, by an executable
            // the app declares, or by being started from a daemon already found.
            const bool belongs =
                LeftoverFinder::belongs(name, appID_) ||
                std::any_of(helperIDs_.begin(), helperIDs_.end(),
                            [&](const std::string& id) { return LeftoverFinder::belongs(name, id); }) ||
                privileged_.count(UnicodeText::lower(name)) || jobPrograms.count(CanonicalPath::of(tool));
            if (!belongs) continue;
            add(tool,
                "Hilfsprogramm mit Administratorrechten in /Library/PrivilegedHelperTools" + systemSuffix,
                Leftover::Kind::systemFile);
            if (helperIsShared(name)) shared_.insert(tool);
            // Remembered so that toolJobStep() can look for jobs that start the tool and
            // markToolGroups() can treat them together.
            helperTools_.push_back(tool);
        }
    }

    // The reverse of the step before: from the tools it goes back to the jobs that start them. It
    // reads privileged_ and helperTools_, so it must run after privilegedToolStep().
    void toolJobStep() {
        std::set<std::string> toolPaths;
        for (const fs::path& tool : helperTools_)
            toolPaths.insert(CanonicalPath::of(tool));
        // Only a job named after a declared tool or starting a found one belongs here.
        if (privileged_.empty() && toolPaths.empty()) return;
        for (const std::string& folder :
             {std::string("Library/LaunchAgents"), std::string("Library/LaunchDaemons")})
            for (const fs::path& job : inSystem(folder, everything)) {
                const std::string name = nameOf(job);
                if (found_.count(job) || ofSibling(name) || SystemSafetyPolicy::isStandardSystemEntry(name) ||
                    !policy_.canRemove(job) || loweredExtension(job) != "plist")
                    continue;
                const std::string label = UnicodeText::lower(job.stem().string());
                const auto program = LeftoverFinder::program(job);
                // The label here is the file name without its extension. A declared name is enough
                // even if the job's program cannot be determined, which is the case when the tool
                // itself has already gone.
                if (!privileged_.count(label) && !(program && toolPaths.count(CanonicalPath::of(*program))))
                    continue;
                add(job, "Startobjekt eines Hilfsprogramms von " + appName_ + " in /" + folder + systemSuffix,
                    Leftover::Kind::systemFile);
                if (helperIsShared(label)) shared_.insert(job);
            }
    }

    // An installer in Downloads is not data of the app, so it is added as optional. Folders are
    // passed over even when their name and extension fit.
    void installerStep() {
        if (!searchName_) return;
        Wanted wanted;
        wanted.stemPrefixes.push_back(UnicodeText::lower(*searchName_));
        for (const fs::path& entry : list({finder_.home, "Downloads"}, wanted)) {
            if (!LeftoverFinder::installerExtensions().count(loweredExtension(entry))) continue;
            if (LeftoverFinder::isDirectory(entry)) continue;
            if (!LeftoverFinder::isInstaller(entry.stem().string(), *searchName_) || found_.count(entry))
                continue;
            add(entry, "Installationsdatei von " + appName_ + " in Downloads");
            optional_.insert(entry);
        }
    }

    // Folders from a fixed table with things the user made with the app. They are marked optional
    // because they can be worth keeping after the app has gone.
    void knownUserDataStep() {
        const auto known = LeftoverFinder::knownUserData().find(lowerID_);
        if (known == LeftoverFinder::knownUserData().end()) return;
        for (const std::string& relative : known->second) {
            const fs::path url = finder_.home / relative;
            if (found_.count(url) || !isRealFolder(url)) continue;
            add(url, "Daten, die du mit " + appName_ + " angelegt hast");
            optional_.insert(url);
        }
    }

    void homeFolderStep() {
        // Runs only if the finder was told to, as these folders come from an outside list and not
        // from evidence on this disk.
        if (!finder_.searchesHomeFolders) return;
        const auto listed = finder_.homeFolders.find(lowerID_);
        if (listed == finder_.homeFolders.end()) return;
        const std::string home = CanonicalPath::of(finder_.home);
        for (const std::string& relative : listed->second) {
            const fs::path url = finder_.home / relative;
            if (found_.count(url) || !isRealFolder(url)) continue;
            // The resolved path must still be the listed place below the resolved home folder. A
            // link somewhere on the way, or a relative path leading out of the home folder, would
            // otherwise make a find of something stored elsewhere. Letter case is ignored in the
            // comparison.
            if (UnicodeText::lower(CanonicalPath::of(url)) != UnicodeText::lower(home + "/" + relative))
                continue;
            add(url, "Experimentell: laut Homebrew ein Ordner von " + appName_ + ". Bitte selbst prüfen.");
            experimental_.insert(url);
            // The folder is shared as soon as another installed app has the same relative path in
            // its list.
            for (const std::string& lowered : installed_.lowered()) {
                if (lowered == lowerID_) continue;
                const auto other = finder_.homeFolders.find(lowered);
                if (other != finder_.homeFolders.end() &&
                    std::find(other->second.begin(), other->second.end(), relative) != other->second.end())
                    shared_.insert(url);
            }
        }
    }

    void appGroupStep() {
        for (const std::string& group : app_.appGroups) {
            // The group's name comes from the app and becomes part of a path, so it must be a
            // single plain name.
            if (!LeftoverFinder::isPlainComponent(group)) continue;
            const fs::path url = library() / "Group Containers" / group;
            struct stat info {};
            // lstat() does not follow links, so a link counts as present even when its target is
            // missing.
            if (::lstat(url.c_str(), &info) != 0) continue;
            // Replaces an earlier entry on purpose, unlike add(): the note about sharing matters
            // more than how the folder was found. For that reason this step comes after the
            // ordinary searches.
            found_.insert_or_assign(url,
                                    Found{"App-Gruppe; oft mit anderen Apps desselben Herstellers geteilt",
                                          Leftover::Kind::file});
            shared_.insert(url);
        }
    }

    void markJobsOfOthers() {
        // Few finds are launch jobs: the other apps are looked up only for those, instead of being
        // gathered into a set for every search.
        for (const auto& [url, entry] : found_) {
            if (!liesInJobFolder(url)) continue;
            for (const std::string& id : LeftoverFinder::associatedBundleIDs(url))
                if (std::any_of(others_.begin(), others_.end(),
                                [&](const std::string& other) { return other == id; }))
                    shared_.insert(url);
        }
    }

    // A privileged tool and the jobs that start it depend on each other, so a mark on one is
    // passed to the whole group. If a job is shared with another app, its tool and the tool's
    // other jobs become shared as well. This must follow markJobsOfOthers(), whose marks it
    // spreads.
    void markToolGroups() {
        std::vector<std::pair<fs::path, std::string>> jobs;
        for (const auto& [url, entry] : found_)
            if (liesInJobFolder(url))
                if (const auto program = LeftoverFinder::program(url))
                    jobs.emplace_back(url, CanonicalPath::of(*program));
        for (const fs::path& tool : helperTools_) {
            std::vector<fs::path> group = {tool};
            const std::string path = CanonicalPath::of(tool);
            for (const auto& [url, program] : jobs)
                if (program == path) group.push_back(url);
            if (std::any_of(group.begin(), group.end(),
                            [&](const fs::path& url) { return shared_.count(url); }))
                shared_.insert(group.begin(), group.end());
            // at() cannot fail here, as the tools were added when they were found and the jobs
            // come from the finds themselves. It affects members outside the system folders, such
            // as a job in the user's own LaunchAgents.
            for (const fs::path& url : group)
                if (found_.at(url).kind == Leftover::Kind::file) optional_.insert(url);
        }
    }

    // Tells whether a find could equally belong to another app of the same name. It could not if
    // its name carries the identifier of this app or of a helper, or if it is a job that names
    // this app or starts a program inside it. Anything else is treated as uncertain.
    bool mayBeTheNamesakes(const fs::path& url) const {
        const std::string name = nameOf(url);
        std::vector<std::string> ids = {lowerID_};
        for (const std::string& id : helperIDs_)
            ids.push_back(UnicodeText::lower(id));
        for (const std::string& id : ids)
            if (LeftoverFinder::belongs(name, id) || LeftoverFinder::match(name, id, std::nullopt).byID)
                return false;
        if (!liesInJobFolder(url)) return true;
        if (LeftoverFinder::associatedBundleIDs(url).count(lowerID_)) return false;
        const auto program = LeftoverFinder::program(url);
        return !program || !startsWith(CanonicalPath::of(*program), appPrefix());
    }

    // The app's resolved place with a slash, resolved when a launch job's program is first
    // compared with it: most apps have none, and resolving looks at every folder above the app.
    const std::string& appPrefix() const {
        if (!appPrefix_) appPrefix_ = CanonicalPath::of(app_.url) + "/";
        return *appPrefix_;
    }

    const LeftoverFinder& finder_;
    // Mutable because list() is const, yet goes through this object to fetch entries.
    mutable LeftoverSnapshot::Use folders_;
    const bool overSnapshot_;
    const InstalledApp& app_;
    const LeftoverFinder::InstalledIDs& installed_;
    const std::stop_token& stop_;
    std::string appID_;
    std::string lowerID_;
    // As the reasons show it: set apart from the sentence it stands in.
    std::string appName_;
    mutable std::optional<std::string> appPrefix_;
    std::string fileStem_;
    SystemSafetyPolicy policy_;
    // In their original spelling; helperSet_ holds the same identifiers lowered for quick
    // comparison.
    std::vector<std::string> helperIDs_;
    std::set<std::string> helperSet_;
    std::vector<std::string> siblings_;
    // The other installed identifiers, lowered, held by the shared InstalledIDs.
    std::vector<std::reference_wrapper<const std::string>> others_;
    std::optional<std::string> searchName_;
    std::optional<std::string> vendor_;
    // Makes finds without this app's full identifier count as shared, since the vendor's other app
    // may need them.
    bool sameVendorInstalled_ = false;
    // Filled by privilegedToolStep() and read again by toolJobStep().
    std::set<std::string> privileged_;
    std::vector<fs::path> helperTools_;
    // Keyed by path, so each place appears once however many steps find it. The sets below refer
    // to these keys. A path marked there without being a find has no effect, because records()
    // goes through this map alone.
    std::map<fs::path, Found> found_;
    std::set<fs::path> shared_;
    std::set<fs::path> optional_;
    std::set<fs::path> experimental_;
};

// Turns the finds into records without changing the search. Copies are further places of the same
// app and make every find shared; namesakes are different apps with the same name and affect only
// finds that might be theirs.
std::optional<std::vector<Leftover>> Search::records(const std::vector<fs::path>& copies,
                                                     const std::vector<fs::path>& namesakes) const {
    std::optional<std::string> copyNote;
    if (copies.size() == 1)
        copyNote = "Auch von der Kopie " + UnicodeText::isolated(copies.front().string()) + " genutzt";
    else if (copies.size() > 1)
        copyNote = "Auch von " + std::to_string(copies.size()) + " weiteren Kopien genutzt, etwa " +
                   UnicodeText::isolated(copies.front().string());
    std::optional<std::string> elsewhereNote;
    if (!namesakes.empty())
        elsewhereNote = "Kann auch zur gleichnamigen App " +
                        UnicodeText::isolated(namesakes.front().string()) + " gehören";
    std::vector<std::string> namesakePaths;
    for (const fs::path& namesake : namesakes)
        namesakePaths.push_back(CanonicalPath::of(namesake));

    // The searches sharing a snapshot already run side by side on the workers: each sizes its
    // finds on its own thread instead of starting threads for every folder it found.
    const int sizingThreads = overSnapshot_ ? 1 : ConcurrentWork::workers();
    std::vector<Leftover> records;
    for (const auto& [url, entry] : found_) {
        std::string reason = entry.reason;
        bool browserProfile = false;
        // Replaces the reason found by the search, since passwords and history weigh more than how
        // the folder was recognised. Notes on namesakes and copies are still appended afterwards.
        if (entry.kind == Leftover::Kind::file && LeftoverFinder::isBrowserProfile(url)) {
            reason =
                "Browserprofil mit Passwörtern, Verlauf, Lesezeichen und Erweiterungen; nur wählen, wenn du "
                "sie nicht mehr brauchst";
            browserProfile = true;
        }
        bool namesakeNoted = false;
        if (elsewhereNote && mayBeTheNamesakes(url)) {
            const std::string inside = CanonicalPath::of(url) + "/";
            // A find may be a folder in which an app of the same name is itself stored. Removing
            // it would take that app along, so this case gets its own, stronger warning.
            const auto contained =
                std::find_if(namesakePaths.begin(), namesakePaths.end(),
                             [&](const std::string& path) { return startsWith(path, inside); });
            reason +=
                ". " + (contained != namesakePaths.end()
                            ? "Enthält selbst eine gleichnamige App (" + UnicodeText::isolated(*contained) +
                                  "); nur wählen, wenn du sie nicht mehr brauchst"
                            : *elsewhereNote);
            namesakeNoted = true;
        }
        const auto size = FileSizer::allocatedSize(url, finder_.home, 2, sizingThreads, stop_);
        // One size that cannot be determined gives up the whole result, so no list with gaps is
        // returned.
        if (!size) return std::nullopt;
        if (copyNote) reason += ". " + *copyNote;
        records.push_back(
            Leftover{ScanItem(url, *size).withIdentity(finder_.walkedIdentity(url)), std::move(reason),
                     shared_.count(url) > 0 || copyNote.has_value() || namesakeNoted, entry.kind,
                     optional_.count(url) > 0, experimental_.count(url) > 0, browserProfile});
    }
    // Largest first. Equal sizes are ordered by path, so the same finds appear in the same order
    // each time.
    std::stable_sort(records.begin(), records.end(), [](const Leftover& a, const Leftover& b) {
        if (a.item.size() != b.item.size()) return a.item.size() > b.item.size();
        return a.item.url().string() < b.item.url().string();
    });
    return records;
}

} // namespace

// Lowers the identifiers once, so that several searches can use the same object. Searches keep
// references to these strings, so the list must stay unchanged while one of them is running.
LeftoverFinder::InstalledIDs::InstalledIDs(const std::set<std::string>& ids) {
    lowered_.reserve(ids.size());
    for (const std::string& id : ids)
        lowered_.push_back(UnicodeText::lower(id));
}

std::vector<Leftover> LeftoverFinder::leftovers(const InstalledApp& app,
                                                const std::set<std::string>& installedBundleIDs,
                                                const std::vector<Path>& copies,
                                                const std::vector<Path>& namesakes,
                                                std::stop_token stop) const {
    // Without a snapshot each step lists its folders from the disk.
    return leftovers(app, installedBundleIDs, copies, namesakes, stop, nullptr);
}

std::vector<Leftover> LeftoverFinder::leftovers(const InstalledApp& app,
                                                const std::set<std::string>& installedBundleIDs,
                                                const std::vector<Path>& copies,
                                                const std::vector<Path>& namesakes, std::stop_token stop,
                                                const LeftoverSnapshot* snapshot) const {
    // The temporary InstalledIDs lives until this call returns, which is long enough for the
    // search that refers to it.
    return leftovers(app, InstalledIDs(installedBundleIDs), copies, namesakes, stop, snapshot);
}

std::vector<Leftover> LeftoverFinder::leftovers(const InstalledApp& app, const InstalledIDs& installed,
                                                const std::vector<Path>& copies,
                                                const std::vector<Path>& namesakes, std::stop_token stop,
                                                const LeftoverSnapshot* snapshot) const {
    // An empty identifier or a single word such as "Acme" is too vague to search by, and one with
    // a slash or a leading dot could not be a file name. Nothing is searched for in these cases.
    if (dotParts(app.bundleID).size() < 2 || !isPlainComponent(app.bundleID)) return {};
    Search search(*this, snapshot, app, installed, stop);
    if (!search.run()) return {};
    // A stopped search and a size that could not be determined both give the caller an empty list,
    // just like an app without leftovers.
    return search.records(copies, namesakes).value_or(std::vector<Leftover>{});
}

} // namespace kestrane

namespace kestrane {

// Names each folder the steps above ask for through list(), so a new step with a new folder needs
// an entry here as well. Folders occurring in several lists, such as "Caches", are returned more
// than once.
std::vector<LeftoverSnapshot::Place> LeftoverSnapshot::places(const LeftoverFinder& finder) {
    const fs::path library = finder.home / "Library";
    std::vector<Place> found;
    for (const auto* folders : {&identifierFolders, &nameFolders, &LeftoverFinder::oneLevelFolders(),
                                &preferenceFolders, &updateCacheFolders, &crashReportFolders})
        for (const std::string& folder : *folders)
            found.push_back({library, folder});
    for (const std::string& folder : crashDataFolders)
        found.push_back({library, "Caches/" + folder});
    for (const fs::path& folder : finder.userFolders)
        found.push_back({folder, ""});
    found.push_back({finder.home, "Downloads"});
    for (const std::string& root : systemRoots)
        found.push_back({finder.systemRoot, root});
    for (const std::string& root : SystemSafetyPolicy::uninstallerVendorRoots())
        found.push_back({finder.systemRoot, root});
    // These two are named directly in the steps for crash reports and privileged tools and stand
    // in none of the shared lists above.
    for (const char* folder : {"Library/Logs/DiagnosticReports", "Library/PrivilegedHelperTools"})
        found.push_back({finder.systemRoot, folder});
    return found;
}

} // namespace kestrane

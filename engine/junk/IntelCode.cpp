/*
 * Finds apps that carry removable Intel code and presents them as a clean-up category. The
 * finder's scan builds a scanner from the context, lists the bundles of the app folders, assesses
 * them in parallel against one shared snapshot of the running processes, sorts the candidates by
 * age and turns them into items. Its perform step passes the confirmed items to IntelCodeRemover,
 * which assesses each app again with the same rules, because the answer may have changed since the
 * scan. The remaining functions supply the German texts, the names of the refusals and the suite's
 * own identifier.
 */
#include "engine/junk/IntelCode.h"

#include "engine/cleanup/ScanContext.h"
#include "engine/foundation/ByteCount.h"
#include "engine/foundation/ConcurrentMap.h"
#include "engine/foundation/ConcurrentWork.h"
#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/junk/IntelCodeRemover.h"
#include "engine/maintenance/IntelCodeChecks.h"
#include "engine/uninstaller/AppCatalog.h"
#include "engine/uninstaller/BundleProcesses.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view builtInBundleID = "app.kestrane.Kestrane";

// A missing and an empty identifier both give nothing, which assess turns into a refusal: without
// an identifier the Apple, own-app and Rosetta rules could not be decided.
std::optional<std::string> bundleIdentifier(const fs::path& app) {
    const auto id = PropertyListFile::string((app / "Contents/Info.plist").string(), "CFBundleIdentifier");
    if (!id || id->empty()) return std::nullopt;
    return id;
}

// Adds seconds and nanoseconds before converting to the precision of ScanItem::Date. A file that
// cannot be read gives no date rather than an error, and the app stays a candidate.
std::optional<ScanItem::Date> modification(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return ScanItem::Date(std::chrono::duration_cast<ScanItem::Date::duration>(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

} // namespace

// The context's intelCodeMac must be set before this call, since it is dereferenced directly.
IntelCodeScanner IntelCodeScanner::from(const ScanContext& context) {
    const IntelCodeMac mac = *context.intelCodeMac;
    return IntelCodeScanner{.appFolders = context.appFolders,
                            .isAppleSilicon = mac.isAppleSilicon,
                            .developerTeam = mac.developerTeam,
                            .runningPaths = &BundleProcesses::listedPaths,
                            .rosetta = RosettaPreference(context.home, mac.resolveBookmark),
                            .userID = static_cast<std::uint32_t>(::getuid()),
                            .ownBundleID = IntelCode::ownBundleID(std::nullopt)};
}

// Runs the rules from top to bottom and stops at the first refusal, so an App Store app that is
// also running is reported as appStore. An app that passes them all comes back with its plan and
// the modification date of its Info.plist, which stands for the last update.
IntelCodeScanner::Assessment
IntelCodeScanner::assess(const fs::path& app, const std::optional<std::vector<std::string>>& running) const {
    if (!isAppleSilicon) return IntelCodeRefusal::notAppleSilicon;
    struct stat info {};
    // lstat does not follow links, so a link to an app is refused as unreadable, like a plain file
    // or a missing path.
    if (::lstat(app.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return IntelCodeRefusal::unreadable;
    if (::lstat((app / "Contents/_MASReceipt").c_str(), &info) == 0) return IntelCodeRefusal::appStore;
    const auto id = bundleIdentifier(app);
    if (!id) return IntelCodeRefusal::unreadable;
    const std::string lowered = UnicodeText::lower(*id);
    if (lowered.starts_with("com.apple.")) return IntelCodeRefusal::apple;
    if (ownBundleID) {
        const std::string own = UnicodeText::lower(*ownBundleID);
        // The added dot keeps the match to whole components: with the built-in identifier,
        // "app.kestrane.kestrane.helper" is refused as our own, while "app.kestrane.kestranex"
        // goes on to the next rule.
        if (lowered == own || lowered.starts_with(own + ".")) return IntelCodeRefusal::ownApp;
    }
    if (rosetta.prefersRosetta(app, *id)) return IntelCodeRefusal::prefersRosetta;
    if (AppCatalog::filteringExtensionReason(app)) return IntelCodeRefusal::filteringSystemExtension;
    IntelCodePlan plan = IntelCodePlanner(app).plan();
    // An app without a file to thin leaves here, before the signature, process and ownership
    // checks are spent on it.
    if (plan.files.empty()) return IntelCodeRefusal::noIntelCode;
    if (!developerTeam || !developerTeam(app)) return IntelCodeRefusal::notDeveloperID;
    // An unreadable process list counts as running, because nothing then shows that the app is
    // idle.
    if (!running || BundleProcesses::runs(app, *running)) return IntelCodeRefusal::running;
    // The remover creates its working folder beside the app and renames the result into place, and
    // both need write access to the parent folder.
    if (::access(app.parent_path().c_str(), W_OK) != 0) return IntelCodeRefusal::notOwned;
    const auto inspection = IntelCodeChecks::inspect(app, userID);
    if (!inspection.isComplete) return IntelCodeRefusal::notOwned;
    if (!inspection.intelOnlyFiles.empty()) return IntelCodeRefusal::usesIntelOnlyCode;
    return IntelCodeCandidate{app, std::move(plan), modification(app / "Contents/Info.plist")};
}

// Collects the bundles of all folders first and reads the process list once, so every app is
// judged against the same snapshot. Without a runningPaths function the list is missing, and no
// app gets past the running rule.
std::vector<IntelCodeCandidate> IntelCodeScanner::offered(std::stop_token stop) const {
    std::vector<fs::path> apps;
    for (const fs::path& folder : appFolders) {
        auto found = AppCatalog::appBundles(
            folder, [](const fs::path&) {}, stop);
        apps.insert(apps.end(), found.begin(), found.end());
    }
    const auto running = runningPaths ? runningPaths() : std::nullopt;
    const auto assessed = concurrentMap(
        apps, ConcurrentWork::workers(), [&](const fs::path& app) { return assess(app, running); }, stop);
    std::vector<IntelCodeCandidate> candidates;
    // No result from the parallel run gives an empty list, so a stopped scan does not offer a
    // partial selection.
    if (!assessed) return candidates;
    for (const Assessment& assessment : *assessed)
        if (const auto* candidate = std::get_if<IntelCodeCandidate>(&assessment))
            candidates.push_back(*candidate);
    return candidates;
}

ScanCategory IntelCodeScanner::scan(std::stop_token stop) const {
    std::vector<IntelCodeCandidate> candidates;
    if (isAppleSilicon) candidates = offered(stop);
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        // An app without a date sorts as the oldest possible and comes first. Equal dates fall
        // back to the path, which keeps the order the same from scan to scan.
        const auto dateA = a.updated.value_or(ScanItem::Date::min());
        const auto dateB = b.updated.value_or(ScanItem::Date::min());
        if (dateA != dateB) return dateA < dateB;
        return a.app.string() < b.app.string();
    });
    std::vector<ScanItem> items;
    for (const IntelCodeCandidate& candidate : candidates)
        items.push_back(item(candidate));
    return ScanCategory(std::string(IntelCode::categoryID), IntelCode::title(), IntelCode::detail(), false,
                        std::move(items), false, std::nullopt, IntelCode::warning());
}

// The size is the sum of what each planned file frees, not the size of the app. With three files
// and a date the note reads "3 Dateien mit Intel-Code, zuletzt aktualisiert am 16. Dez. 2026";
// without a date it ends after the count.
ScanItem IntelCodeScanner::item(const IntelCodeCandidate& candidate) {
    std::int64_t size = 0;
    for (const auto& file : candidate.plan.files)
        size += file.freed;
    std::string note = std::to_string(candidate.plan.files.size()) + " Dateien mit Intel-Code";
    if (candidate.updated)
        note += ", zuletzt aktualisiert am " + IntelCode::abbreviatedDate(*candidate.updated);
    return ScanItem(candidate.app, size, candidate.updated, note, false);
}

std::string IntelCode::title() {
    return "Intel-Code in Apps";
}

std::string IntelCode::detail() {
    return "Teile von Programmen, die nur Macs mit Intel-Prozessor ausführen. Dieser Mac braucht sie nicht. "
           "Lange nicht aktualisierte Apps stehen oben.";
}

std::string IntelCode::warning() {
    return "Jede App kommt vor dem Ändern als Kopie auf den Prüfstand: nur wenn die Signatur der Kopie "
           "gültig "
           "ist und Gatekeeper sie annimmt, ersetzt sie die App, und die bisherige Fassung kommt in den "
           "Papierkorb. Ein Update der App bringt den Intel-Code zurück, und das erste Update danach lädt "
           "die "
           "App vollständig statt nur der Änderungen. Eine App, die selbst Teile unter Rosetta startet, etwa "
           "für ältere Plug-ins, kann danach Funktionen verlieren; Apps mit reinen Intel-Programmen im "
           "Bündel "
           "bietet Kestrane darum nicht an.";
}

std::string IntelCode::ownBundleID(const std::optional<std::string>& main) {
    if (!main || main->empty()) return std::string(builtInBundleID);
    std::string id = *main;
    // The order matters: "x.mas.dev" loses both endings and becomes "x", while "x.dev.mas" only
    // becomes "x.dev". Each ending is four characters long, hence the 4.
    if (id.ends_with(".dev")) id.resize(id.size() - 4);
    if (id.ends_with(".mas")) id.resize(id.size() - 4);
    return id;
}

std::string_view IntelCode::name(IntelCodeRefusal refusal) {
    // Indexed by the enum's value, so the names must stay in the order of IntelCodeRefusal. A
    // value beyond the table makes at() throw std::out_of_range.
    static constexpr std::array<std::string_view, 12> names{
        "notAppleSilicon",          "unreadable",       "appStore", "apple",       "notDeveloperID",
        "prefersRosetta",           "running",          "notOwned", "noIntelCode", "ownApp",
        "filteringSystemExtension", "usesIntelOnlyCode"};
    return names.at(static_cast<std::size_t>(refusal));
}

// Scan and perform each build their scanner or remover from the context they are given, so the
// finder holds no state between them.
JunkFinder IntelCode::finder() {
    JunkFinder finder(
        std::string(categoryID), [] { return title(); },
        [](const ScanContext& context, std::stop_token stop) {
            return IntelCodeScanner::from(context).scan(stop);
        });
    finder.perform = [](const ScanContext& context, const std::vector<ScanItem>& items) {
        return IntelCodeRemover(context).remove(items, context);
    };
    finder.describes = &confirmationText;
    finder.inVezodEdav = false;
    return finder;
}

// Sentences are joined with one space. The item's note, when there is one, goes in brackets after
// the app's name, which is the file name without its extension.
std::string IntelCode::confirmationText(const std::vector<ScanItem>& items) {
    std::string text;
    for (const ScanItem& item : items) {
        if (!text.empty()) text += " ";
        const std::string name = item.url().stem().string();
        const std::string size = formattedBytes(item.size());
        text += item.note() ? name + " (" + *item.note() + "): " : name + ": ";
        text += size + " Intel-Code werden entfernt, die App bleibt erhalten.";
    }
    return text;
}

std::optional<std::string> IntelCode::refusal(const fs::path& app, const ScanContext& context) {
    const IntelCodeScanner scanner = IntelCodeScanner::from(context);
    // from() always fills runningPaths, so it is called here without the test that offered makes.
    const auto assessed = scanner.assess(app, scanner.runningPaths());
    if (const auto* refused = std::get_if<IntelCodeRefusal>(&assessed)) return std::string(name(*refused));
    return std::nullopt;
}

std::string IntelCode::abbreviatedDate(ScanItem::Date date) {
    static constexpr std::array<const char*, 12> months{"Jan.", "Feb.", "März",  "Apr.", "Mai",  "Juni",
                                                        "Juli", "Aug.", "Sept.", "Okt.", "Nov.", "Dez."};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // tm_mon counts from 0 and tm_year from 1900, so 11 and 126 become "Dez." and 2026.
    return std::to_string(local.tm_mday) + ". " + months.at(static_cast<std::size_t>(local.tm_mon)) + " " +
           std::to_string(local.tm_year + 1900);
}

} // namespace kestrane

/*
 * Turns a list of installed apps into a report of which have a newer version and what the user can
 * do about it. A run first asks Homebrew for its casks, then checks the apps in parallel against
 * that one table, which the workers only read. For each app the traits of its bundle pick the
 * source, and the matching method fetches, compares versions and builds the status. Failures
 * become values on the way: a source's exception ends as UpdateFailed for that app, a Homebrew
 * failure as the report's problem text, so one bad feed does not end the run.
 */
#include "engine/updates/UpdateChecker.h"

#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/ReadableError.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/foundation/UserHome.h"
#include "engine/foundation/VersionComparator.h"
#include "engine/updates/AppUpdateTraits.h"
#include "engine/updates/Appcast.h"
#include "engine/updates/CurlFetcher.h"
#include "engine/updates/ProcessCommandRunner.h"
#include "engine/updates/WebAddress.h"

#include <algorithm>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Applies to each brew call separately, so the two queries together may take twice as long.
constexpr double brewSeconds = 120;

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The two cases of an ASCII letter differ just in bit 0x20: 'D' is 0x44, 'd' is 0x64. Other bytes
// stay as they are, so UTF-8 text is kept intact and the process locale plays no part.
std::string asciiCase(std::string text, bool upper) {
    for (char& c : text)
        if (isAsciiLetter(c)) c = static_cast<char>(upper ? (c & ~0x20) : (c | 0x20));
    return text;
}

std::string readable(const std::exception& error) {
    return readableErrorText(error);
}

} // namespace

// The clamp turns a concurrency of 0 into 1 and 20 into 6. The pool is kept as a plain pointer and
// must outlive the checker.
UpdateChecker::UpdateChecker(std::shared_ptr<const HttpFetching> fetcher,
                             std::shared_ptr<const CommandRunning> commandRunner,
                             std::optional<fs::path> brew, std::string systemVersion,
                             std::string storeCountry, int concurrency, std::string language,
                             AppStoreEndpoints store, WorkerPool& pool)
    : fetcher_(std::move(fetcher)), commandRunner_(std::move(commandRunner)), brew_(std::move(brew)),
      systemVersion_(std::move(systemVersion)), storeCountry_(std::move(storeCountry)),
      concurrency_(std::clamp(concurrency, 1, maxConcurrentChecks)), language_(std::move(language)),
      store_(std::move(store)), pool_(&pool) {}

UpdateChecker UpdateChecker::forContext(const ScanContext&, const Locale& locale,
                                        const AppStoreEndpoints& store) {
    std::optional<fs::path> brew = Homebrew::locate("/");
    auto fetcher = std::make_shared<CurlFetcher>(userAgent);
    auto runner = std::make_shared<ProcessCommandRunner>(
        brewSeconds, Homebrew::environment(UserHome::privateTempFolder()));
    return UpdateChecker(std::move(fetcher), std::move(runner), std::move(brew), runningSystemVersion("/"),
                         storeCountry(locale), maxConcurrentChecks, locale.language, store);
}

// "DE" gives "de"; a numeric region such as "419" fails the length test and gives "us".
std::string UpdateChecker::storeCountry(const Locale& locale) {
    if (locale.region && locale.region->size() == 2 && isAsciiLetter((*locale.region)[0]) &&
        isAsciiLetter((*locale.region)[1]))
        return asciiCase(*locale.region, false);
    return "us";
}

// Reads up to three dot-separated numbers and stops at the first character that does not fit;
// parts not reached stay 0. "15.4" gives "15.4.0", and so does "15.4beta".
std::string UpdateChecker::runningSystemVersion(const fs::path& systemRoot) {
    const std::optional<std::string> product = PropertyListFile::string(
        (systemRoot / "System/Library/CoreServices/SystemVersion.plist").string(), "ProductVersion");
    int parts[3] = {0, 0, 0};
    if (product) {
        std::size_t index = 0;
        std::size_t position = 0;
        const std::string text = UnicodeText::trimmed(*product);
        while (index < 3 && position < text.size() && text[position] >= '0' && text[position] <= '9') {
            int value = 0;
            // The bound keeps value from overflowing: a digit is added only below 100000, so the
            // largest result is 999999.
            while (position < text.size() && text[position] >= '0' && text[position] <= '9' && value < 100000)
                value = value * 10 + (text[position++] - '0');
            parts[index++] = value;
            if (position >= text.size() || text[position] != '.') break;
            ++position;
        }
    }
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

// Asks ICU for the country of a locale that has a region but no language, such as "und_DE".
// Failures return the code in the spelling it came in, not the upper-case form.
std::string UpdateChecker::regionName(const std::string& code, const std::string& language) {
    const std::string upper = asciiCase(code, true);
    const std::string localeID = "und_" + upper;
    UChar name[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayCountry(localeID.c_str(), language.c_str(), name, 128, &status);
    // The default warning means that ICU had no data for the requested language, so its answer
    // would not be in that language.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0 || length > 128) return code;
    // 128 UTF-16 units need at most 384 bytes in UTF-8, so a name that fitted above fits here too.
    char utf8[512];
    int32_t utf8Length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8, sizeof utf8, &utf8Length, name, length, &status);
    if (U_FAILURE(status) || utf8Length <= 0 || utf8Length > static_cast<int32_t>(sizeof utf8)) return code;
    const std::string text(utf8, static_cast<std::size_t>(utf8Length));
    // ICU answers the code itself when it knows no name.
    if (text == upper) return code;
    return text;
}

UpdateReport UpdateChecker::check(const std::vector<InstalledApp>& apps, std::stop_token stop) const {
    const HomebrewState homebrew = loadHomebrew(stop);
    std::vector<std::optional<UpdateCheckResult>> slots(apps.size());
    // Each thread of the pool takes the next app in list order when it finishes one, so
    // `concurrency` checks stay in flight while apps remain; each writes only its own apps' slots.
    pool_->forEach(
        apps.size(), [&](std::size_t index) { slots[index] = check(apps[index], homebrew.casks, stop); }, {},
        static_cast<std::size_t>(concurrency_));
    UpdateReport report{{}, homebrew.problem};
    report.results.reserve(apps.size());
    for (std::optional<UpdateCheckResult>& slot : slots)
        report.results.push_back(std::move(*slot));
    return report;
}

// Has three kinds of outcome. Without brew, or when stopped between the queries, the table is
// empty and no problem is named. If "outdated" fails or cannot be read, the table is empty and the
// problem says why. If just "info" fails, the table is still built and the problem notes the
// weaker matching.
UpdateChecker::HomebrewState UpdateChecker::loadHomebrew(std::stop_token stop) const {
    if (!brew_) return {};
    const CommandResult outdated = commandRunner_->run(*brew_, Homebrew::outdatedArguments(), stop);
    if (outdated.exitCode != 0)
        return {{}, "brew outdated endete mit Code " + std::to_string(outdated.exitCode)};
    if (stop.stop_requested()) return {};
    const CommandResult info = commandRunner_->run(*brew_, Homebrew::installedInfoArguments(), stop);
    // A view into info.output, so info has to stay in scope until the casks are parsed.
    std::optional<std::string_view> infoDocument;
    if (info.exitCode == 0) infoDocument = info.output;
    HomebrewState state;
    try {
        state.casks = Homebrew::casksByAppName(outdated.output, infoDocument);
    } catch (const std::exception& error) {
        return {{}, "Ausgabe von brew outdated nicht lesbar: " + readable(error)};
    }
    if (info.exitCode != 0)
        state.problem =
            "brew info endete mit Code " + std::to_string(info.exitCode) + "; Zuordnung nur über den Namen";
    return state;
}

// The first source that matches decides, and its failure does not fall through to the next. An app
// with a receipt is thus never looked up among the casks, and a cask hides the app's own feed.
UpdateCheckResult UpdateChecker::check(const InstalledApp& app, const Homebrew::CaskTable& casks,
                                       std::stop_token stop) const {
    const AppUpdateTraits traits = AppUpdateTraits::read(app.url);
    if (traits.hasAppStoreReceipt) return {app, checkAppStore(app, stop)};
    // Also guards checkHomebrew, which dereferences brew_ without a test.
    if (brew_)
        if (const std::optional<HomebrewCask> cask = Homebrew::cask(app, casks))
            return {app, checkHomebrew(app, *cask)};
    if (traits.feedURL) return {app, checkSparkle(app, *traits.feedURL, traits.buildVersion, stop)};
    return {app, NoUpdateSource{}};
}

UpdateStatus UpdateChecker::checkAppStore(const InstalledApp& app, std::stop_token stop) const {
    AppStoreLookup::Answer answer;
    try {
        const std::string body =
            fetcher_->data(AppStoreLookup::url(app.bundleID, storeCountry_, store_), stop);
        answer = AppStoreLookup::parse(body, app.bundleID);
    } catch (const std::exception& error) {
        return UpdateFailed{UpdateSource::appStore, readable(error)};
    }
    if (std::holds_alternative<AppStoreLookup::IOSOnly>(answer))
        return UpdateFailed{UpdateSource::appStore, "Im App Store nur als iPhone- und iPad-App geführt; die "
                                                    "Mac-Version lässt sich darüber nicht abfragen."};
    if (std::holds_alternative<AppStoreLookup::NotListed>(answer))
        return UpdateFailed{UpdateSource::appStore, "Im App Store (" + regionName(storeCountry_, language_) +
                                                        ") nicht mehr zu finden, etwa weil die App einen "
                                                        "Nachfolger unter neuem Namen hat."};
    const auto& release = std::get<AppStoreRelease>(answer);
    // A minimum of "15.0" on system "14.7.0" ends here, before the app's own version is looked at;
    // an equal minimum passes.
    if (release.minimumSystemVersion &&
        VersionComparator::compare(*release.minimumSystemVersion, systemVersion_) ==
            VersionComparator::Order::descending)
        return NoCompatibleRelease{UpdateSource::appStore};
    // An app without a readable version is never reported as outdated, yet the result still
    // carries the store's version.
    const bool newer = app.version && VersionComparator::isNewer(release.version, *app.version);
    // Filled by position, here and in the two methods below, so reordering the fields of AppUpdate
    // would shift values between them.
    AppUpdate update{UpdateSource::appStore, app.version,
                     release.version,        newer,
                     std::nullopt,           release.storeURL(store_.storePageHost),
                     release.pageURL,        {}};
    if (newer) update.actions.push_back(OpenAppStore{*update.storeURL});
    return UpdateChecked{std::move(update)};
}

// Takes brew's own verdict on whether the cask is outdated and compares no versions itself. The
// latest version falls back to the installed one, then to "?".
UpdateStatus UpdateChecker::checkHomebrew(const InstalledApp& app, const HomebrewCask& cask) const {
    AppUpdate update{UpdateSource::homebrew,
                     cask.installedVersion ? cask.installedVersion : app.version,
                     cask.latestVersion.value_or(cask.installedVersion.value_or("?")),
                     cask.isOutdated,
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     {}};
    if (cask.isOutdated) {
        // When no upgrade command can be built, opening the app remains as the sole action.
        if (std::optional<CommandAction> upgrade = Homebrew::upgradeCommand(cask.token, *brew_))
            update.actions.push_back(RunCommand{std::move(*upgrade)});
        update.actions.push_back(OpenApp{app.url});
    }
    return UpdateChecked{std::move(update)};
}

UpdateStatus UpdateChecker::checkSparkle(const InstalledApp& app, const std::string& feed,
                                         const std::optional<std::string>& buildVersion,
                                         std::stop_token stop) const {
    std::vector<AppcastItem> items;
    // Fetching and parsing share one handler, so an unreachable feed and malformed XML both end as
    // a failed check with their own message.
    try {
        items = Appcast::parse(fetcher_->data(feed, stop), feed);
    } catch (const std::exception& error) {
        return UpdateFailed{UpdateSource::sparkle, readable(error)};
    }
    const std::optional<AppcastItem> item = Appcast::latest(items, systemVersion_);
    if (!item || !item->displayVersion()) return NoCompatibleRelease{UpdateSource::sparkle};
    const std::string display = *item->displayVersion();
    bool newer = false;
    // Like is compared with like: build number with build number, else shown version with shown
    // version. Mixing them would mislead, as a build "2050" would look newer than version "2.4".
    if (buildVersion && item->version)
        newer = VersionComparator::isNewer(*item->version, *buildVersion);
    else if (app.version)
        newer = VersionComparator::isNewer(display, *app.version);
    AppUpdate update{UpdateSource::sparkle, app.version,           display, newer, item->downloadURL,
                     std::nullopt,          item->releaseNotesURL, {}};
    if (newer) {
        update.actions.push_back(OpenApp{app.url});
        // A download over plain http stays in the result as an address but gets no action to open
        // it.
        if (item->downloadURL && WebAddress::scheme(*item->downloadURL) == "https")
            update.actions.push_back(OpenDownload{*item->downloadURL});
    }
    return UpdateChecked{std::move(update)};
}

} // namespace kestrane

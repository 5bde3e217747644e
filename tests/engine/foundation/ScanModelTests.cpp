/*
 * Pins down the small value types and text helpers that a scan is built from: items, categories,
 * areas, byte counts, error texts, home folders and edition answers. Most tests run a table of
 * inputs against exact results, many of them German texts shown to the user, so a change of
 * wording or rounding fails here. A few need real files or links and make a temporary tree. Those
 * for the home folders change environment variables through a guard that restores them at the end
 * of its scope.
 */
#include "engine/foundation/AppArea.h"
#include "engine/foundation/ByteCount.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/Edition.h"
#include "engine/foundation/ReadableError.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/foundation/ScanCategory.h"
#include "engine/foundation/ScanItem.h"
#include "engine/foundation/UserHome.h"
#include "platform/Error.h"
#include "shared/widgets/WidgetLink.h"
#include "tests/fixtures/MacTree.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <unistd.h>
#include <unordered_set>

namespace fs = std::filesystem;
using namespace kestrane;
using kestrane::testing::MacTree;

namespace {

// The path is the same by default because the test that uses this looks only at sizes.
ScanItem item(std::int64_t size, const char* path = "/home/u/Library/Caches/a") {
    return ScanItem(path, size);
}

// Sets or clears an environment variable for one test and puts the old value back.
class EnvOverride {
public:
    // A null value clears the variable. The name is kept as a pointer and not copied, so it must
    // outlive the object; the callers pass literals. The environment belongs to the whole process,
    // so nothing else may read it in parallel meanwhile.
    EnvOverride(const char* name, const char* value) : name_(name) {
        // Copied before the change, because setenv may invalidate the text that getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // Runs at the end of the scope, also when an ASSERT leaves the test early. A variable that was
    // unset before is removed again, not set to an empty text.
    ~EnvOverride() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    // No value means that the variable was unset, which differs from being set to an empty text.
    std::optional<std::string> old_;
};

} // namespace

TEST(ScanItem, KnowledgeFlagNeedsANote) {
    // The last argument asks for the flag, but without a note there is nothing to show, so it does
    // not stick.
    EXPECT_FALSE(ScanItem("/x", 1, std::nullopt, std::nullopt, true).holdsKnowledge());
    EXPECT_TRUE(ScanItem("/x", 1, std::nullopt, "Projektgedächtnis", true).holdsKnowledge());
}

TEST(ScanItem, EqualityAndHashCoverEveryField) {
    const auto date = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    const ScanItem base("/x", 10, date, "n", true);
    EXPECT_EQ(base, ScanItem("/x", 10, date, "n", true));
    EXPECT_EQ(std::hash<ScanItem>{}(base), std::hash<ScanItem>{}(ScanItem("/x", 10, date, "n", true)));

    // Each variant differs from base in one field: path, size, date, note and flag, in that order.
    // A field left out of the comparison makes its variant equal to base.
    const ScanItem variants[] = {ScanItem("/y", 10, date, "n", true), ScanItem("/x", 11, date, "n", true),
                                 ScanItem("/x", 10, std::nullopt, "n", true),
                                 ScanItem("/x", 10, date, "m", true), ScanItem("/x", 10, date, "n", false)};
    std::unordered_set<ScanItem> set{base};
    for (const ScanItem& other : variants) {
        EXPECT_NE(base, other);
        // A successful insert means that the variant equals none of those already in the set, so
        // they are also compared with each other and not just with base.
        EXPECT_TRUE(set.insert(other).second);
    }
    // Same place, different size: unequal items with one identity.
    EXPECT_EQ(variants[1].id(), base.id());
}

TEST(ScanCategory, AdminCategoriesAreNeverPreselected) {
    // Both calls ask for preselection with the fourth argument; the sixth, the need for admin
    // rights, overrules it.
    EXPECT_FALSE(ScanCategory("c", "T", "D", true, {}, true).selectedByDefault());
    EXPECT_TRUE(ScanCategory("c", "T", "D", true, {}, false).selectedByDefault());
    const ScanCategory full("c", "T", "D", false, {}, true, "Blockiert", "Vorsicht");
    EXPECT_TRUE(full.requiresAdmin());
    EXPECT_EQ(full.blockedReason(), "Blockiert");
    EXPECT_EQ(full.warning(), "Vorsicht");
}

TEST(ScanCategory, TotalSizeSkipsNegativesAndSaturates) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // In the last case, max - 1 plus 1 gives max, the next 1 would overflow and is held at max,
    // and -3 is skipped rather than subtracted. The smallest value is skipped the same way, which
    // leaves 4.
    const struct {
        std::vector<std::int64_t> sizes;
        std::int64_t total;
    } cases[] = {
        {{}, 0},          {{1, 2, 3}, 6},
        {{5, -1, 7}, 12}, {{std::numeric_limits<std::int64_t>::min(), 4}, 4},
        {{max, 1}, max},  {{max - 1, 1, 1, -3}, max},
    };
    for (const auto& c : cases) {
        ScanCategory category("c", "T", "D", true, {});
        for (auto size : c.sizes)
            category.items.push_back(item(size));
        EXPECT_EQ(category.totalSize(), c.total) << ::testing::PrintToString(c.sizes);
    }
}

TEST(AppArea, RawValuesAreTheCaseNamesInOrder) {
    // These spellings also serve as JSON values and in links, as the next tests show, so renaming
    // one changes what can be read back.
    const std::vector<std::string> expected{
        "vezodEdav",    "systemJunk", "uninstaller", "zidivIred",   "storage",    "largeFiles",
        "cloudOffload", "duplicates", "updates",     "performance", "extensions", "health",
        "keepAwake",    "privacy",    "protection",  "tools",       "history"};
    std::vector<std::string> raw;
    for (AppArea area : AppAreas::allCases()) {
        raw.emplace_back(toString(area));
        EXPECT_EQ(appAreaFromString(toString(area)), area);
        EXPECT_TRUE(isAvailable(area));
    }
    EXPECT_EQ(raw, expected);
    // The form with four iterators also compares the lengths, so a shorter list of available areas
    // fails instead of matching as a prefix.
    EXPECT_TRUE(std::equal(AppAreas::available().begin(), AppAreas::available().end(),
                           AppAreas::allCases().begin(), AppAreas::allCases().end()));

    EXPECT_EQ(appAreaFromString("performance"), AppArea::performance);
    EXPECT_EQ(appAreaFromString("storage"), AppArea::storage);
    // Names must match exactly: a capital letter or a trailing blank is enough to be rejected.
    for (const char* unknown : {"maintenance", "SystemJunk", "storageHistory", "", "history "})
        EXPECT_EQ(appAreaFromString(unknown), std::nullopt) << unknown;
}

TEST(AppArea, CodesAsItsRawValueAndRejectsUnknownNames) {
    EXPECT_EQ(nlohmann::json(AppArea::performance), "performance");
    EXPECT_EQ(nlohmann::json("keepAwake").get<AppArea>(), AppArea::keepAwake);
    // Text that names no area raises the program's own Error, whereas a number fails earlier, in
    // the JSON library, because it is no text at all.
    EXPECT_THROW(nlohmann::json("maintenance").get<AppArea>(), Error);
    EXPECT_THROW(nlohmann::json(9).get<AppArea>(), nlohmann::json::type_error);
}

TEST(AppArea, DeepLinks) {
    // The scheme may be in any case, "open" may not. Empty path segments, the query and the
    // fragment are dropped, so open//performance/ yields performance, but a second real segment
    // such as /extra spoils the link.
    const struct {
        const char* url;
        std::optional<std::string> name; // what the link reader yields
        // Empty while the name is set when the link is well formed but names no known area, as
        // with maintenance.
        std::optional<AppArea> area;
    } cases[] = {
        {"kestrane://open/systemJunk", "systemJunk", AppArea::systemJunk},
        {"KESTRANE://open/history", "history", AppArea::history},
        {"kestrane://open//performance/", "performance", AppArea::performance},
        {"kestrane://open/tools?from=widget#x", "tools", AppArea::tools},
        {"kestrane://open/maintenance", "maintenance", std::nullopt},
        {"kestrane://open/SystemJunk", "SystemJunk", std::nullopt},
        {"other://open/systemJunk", std::nullopt, std::nullopt},
        {"kestrane://OPEN/systemJunk", std::nullopt, std::nullopt},
        {"kestrane://show/systemJunk", std::nullopt, std::nullopt},
        {"kestrane://open", std::nullopt, std::nullopt},
        {"kestrane://open/", std::nullopt, std::nullopt},
        {"kestrane://open/systemJunk/extra", std::nullopt, std::nullopt},
        {"kestrane:open/systemJunk", std::nullopt, std::nullopt},
        {"://open/systemJunk", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WidgetLink::area(c.url, "kestrane"), c.name) << c.url;
        EXPECT_EQ(appAreaFromWidgetLink(c.url, "kestrane"), c.area) << c.url;
    }
    // The app's own scheme may be written in any case, too.
    EXPECT_EQ(appAreaFromWidgetLink("kestrane://open/health", "Kestrane"), AppArea::health);
}

TEST(ByteCount, GermanTextsInBothBases) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // File sizes count in steps of 1000, memory in steps of 1024: 1,500,000 is 1.5 MB, but divided
    // by 1,048,576 it is 1.43 and shown as 1,4. 999,999 rounds to 1000 kB and so moves up to 1 MB.
    // Kilobytes have no decimals, megabytes up to one, larger units up to two. The smallest value
    // has no positive counterpart in 64 bits, so the sign cannot be handled by simply negating it.
    const struct {
        std::int64_t count;
        const char* file;
        const char* memory;
    } cases[] = {
        {0, "0 Byte", "0 Byte"},
        {1, "1 Byte", "1 Byte"},
        {999, "999 Byte", "999 Byte"},
        {1000, "1 kB", "1.000 Byte"},
        {1024, "1 kB", "1 KB"},
        {1'000'000, "1 MB", "977 KB"},
        {999'999, "1 MB", "977 KB"},
        {1'048'576, "1 MB", "1 MB"},
        {1'500'000, "1,5 MB", "1,4 MB"},
        {1'230'000'000, "1,23 GB", "1,15 GB"},
        {2'000'000'000'000, "2 TB", "1,82 TB"},
        {-1'500'000, "-1,5 MB", "-1,4 MB"},
        {max, "9,22 EB", "8 EB"},
        {min, "-9,22 EB", "-8 EB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formattedBytes(c.count), c.file) << c.count;
        EXPECT_EQ(formattedMemory(c.count), c.memory) << c.count;
    }
}

TEST(ReadableError, SystemErrorsBecomeGermanSentences) {
    const MacTree tree;
    // Stays empty if nothing is thrown, so the comparison below fails in that case too.
    std::string fromDisk;
    try {
        (void)fs::file_size(tree / "fehlt.txt");
    } catch (const std::exception& error) {
        // The exception carries the full path, but the text names only its last part.
        fromDisk = readableErrorText(error);
    }
    EXPECT_EQ(fromDisk, "„fehlt.txt“: Die Datei oder der Ordner existiert nicht.");

    const struct {
        int code;
        const char* text;
    } cases[] = {
        {EACCES, "Die Zugriffsrechte reichen dafür nicht aus."},
        {EEXIST, "Ein Objekt mit diesem Namen ist bereits vorhanden."},
        {ENOTDIR, "Ein Teil des Pfads ist kein Ordner."},
        {EISDIR, "Das Objekt ist ein Ordner."},
        {ENOSPC, "Auf dem Volume ist nicht genügend freier Speicherplatz vorhanden."},
        {EROFS, "Das Volume ist schreibgeschützt."},
        {EBUSY, "Das Objekt wird gerade verwendet."},
        {9999, "Der Vorgang konnte nicht abgeschlossen werden (Fehlercode 9999)."},
    };
    for (const auto& c : cases) {
        // The three forms must read alike: the text "open" is left out, and the category makes no
        // difference. 9999 stands for a code without a sentence of its own and falls back to one
        // that shows the number.
        EXPECT_EQ(readableErrorText(std::system_error(c.code, std::generic_category(), "open")), c.text);
        EXPECT_EQ(readableErrorText(std::system_error(c.code, std::system_category())), c.text);
        EXPECT_EQ(readableErrorText(std::error_code(c.code, std::generic_category())), c.text);
    }
}

TEST(ReadableError, OtherErrorsAreTheirOwnDescription) {
    EXPECT_EQ(readableErrorText(Error("Der Verlauf ist gesperrt.")), "Der Verlauf ist gesperrt.");
    std::string decoding;
    try {
        const auto parsed = nlohmann::json::parse("{nope");
        // Reached only if the broken text parses; it records a failure without throwing, so the
        // catch below does not hide it.
        ADD_FAILURE() << parsed.dump();
    } catch (const std::exception& error) {
        decoding = readableErrorText(error);
        EXPECT_EQ(decoding, error.what());
    }
    EXPECT_FALSE(decoding.empty());
    // Carries an error code but is no std::system_error, so it has to be described by its own text
    // and not by the table of codes.
    const std::future_error future(std::future_errc::broken_promise);
    EXPECT_EQ(readableErrorText(future), future.what());
    EXPECT_EQ(readableErrorText(std::make_exception_ptr(Error("Fehler A"))), "Fehler A");
    // A thrown int has no what() to read, so a fixed sentence takes its place.
    EXPECT_EQ(readableErrorText(std::make_exception_ptr(42)), "Unbekannter Fehler.");
}

TEST(UserHome, FollowsHomeThenThePasswordDatabase) {
    const MacTree tree(MacTree::Kind::home);
    {
        // In a block of its own, so that HOME is restored before the fallback is tried.
        const EnvOverride home("HOME", tree.root().c_str());
        EXPECT_EQ(UserHome::url(), tree.root());
    }
    // Owned by the C library and not to be freed.
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    // The cast gives both elements one type; a bare nullptr beside a literal would not compile
    // here.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        const EnvOverride home("HOME", value);
        EXPECT_EQ(UserHome::url(), fs::path(entry->pw_dir));
    }
}

TEST(UserHome, XdgFoldersFollowAbsoluteVariablesOnly) {
    const MacTree tree;
    // Set for the whole test, so that the fallbacks below land in the temporary tree.
    const EnvOverride home("HOME", tree.root().c_str());
    const struct {
        const char* variable;
        // Called anew for each value, so the variable has to be read at the time of the call; a
        // result kept from the first call would fail.
        fs::path (*folder)();
        const char* fallback;
    } cases[] = {
        {"XDG_DATA_HOME", &UserHome::dataHome, ".local/share"},
        {"XDG_CONFIG_HOME", &UserHome::configHome, ".config"},
        {"XDG_CACHE_HOME", &UserHome::cacheHome, ".cache"},
        {"XDG_STATE_HOME", &UserHome::stateHome, ".local/state"},
    };
    for (const auto& c : cases) {
        {
            const EnvOverride set(c.variable, "/srv/xdg");
            EXPECT_EQ(c.folder(), fs::path("/srv/xdg")) << c.variable;
        }
        // A relative value counts as if the variable were unset, so it is not resolved against the
        // current folder.
        for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
            const EnvOverride unset(c.variable, ignored);
            EXPECT_EQ(c.folder(), tree.root() / c.fallback) << c.variable;
        }
    }
}

TEST(Edition, SpellingsOfALinkedPathNameBothForms) {
    MacTree tree;
    const fs::path real = tree.folder("real/Library");
    tree.symlink("link", tree / "real");

    EXPECT_EQ(Edition::spellings(tree / "link/Library"),
              (std::set<std::string>{(tree / "link/Library").string(), real.string()}));
    // x does not exist, so "x/.." has to be folded as text. The trailing slash goes too, which
    // leaves the same two forms as above.
    EXPECT_EQ(Edition::spellings(tree / "link/./x/../Library/"),
              (std::set<std::string>{(tree / "link/Library").string(), real.string()}));
    // Without a link both forms are equal, and the set keeps one.
    EXPECT_EQ(Edition::spellings(real), std::set<std::string>{real.string()});
    EXPECT_EQ(Edition::spellings(real), std::set<std::string>{CanonicalPath::of(real)});
}

TEST(Edition, DirectEditionAnswers) {
    EXPECT_FALSE(Edition::isAppStore);
    EXPECT_TRUE(Edition::judgesPresence("Mail", {}));
    // Library/Containers is on the sandboxed-out list below, yet this edition reads it and does
    // not count it as other apps' data.
    EXPECT_TRUE(Edition::reads("/Users/u/Library/Containers/x", "/Users/u"));
    EXPECT_FALSE(Edition::isOtherAppsData("/Users/u/Library/Containers/x", "/Users/u"));
    EXPECT_FALSE(Edition::isOtherAppsDataChosen("/Users/u/Pictures", "/Users/u"));
    EXPECT_TRUE(Edition::keepsJunkFinder("nodeModules"));
    EXPECT_EQ(Edition::rules(std::vector<int>{3, 1, 2}), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(
        Edition::sandboxedOutFolders(),
        (std::vector<std::string>{"Library/Containers", "Library/Group Containers",
                                  "Library/Mobile Documents", "Library/CloudStorage", "Library/Photos"}));
    // Tied to the policy's own list, so the two cannot drift apart.
    EXPECT_EQ(Edition::sandboxedOutPackageExtensions(), SafetyPolicy::photoLibraryExtensions());
    EXPECT_EQ(Edition::updateSources(), "App Store, Homebrew, Update-Feeds der Apps");
}

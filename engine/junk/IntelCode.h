#pragma once

#include "engine/foundation/ScanCategory.h"
#include "engine/foundation/ScanItem.h"
#include "engine/junk/JunkFinder.h"
#include "engine/maintenance/IntelCodePlan.h"
#include "engine/maintenance/RosettaPreference.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrane {

class ScanContext;

// Why an app is not offered for Intel-code removal (in the order the rules run, see assess).
enum class IntelCodeRefusal {
    notAppleSilicon,
    unreadable,
    appStore,
    apple,
    notDeveloperID,
    prefersRosetta,
    running,
    notOwned,
    noIntelCode,
    ownApp,
    filteringSystemExtension,
    usesIntelOnlyCode,
};

// An app that may be offered: what thinning changes and when the app was last updated.
struct IntelCodeCandidate {
    std::filesystem::path app;
    IntelCodePlan plan; // never empty
    std::optional<ScanItem::Date> updated;
    bool operator==(const IntelCodeCandidate&) const = default;
};

// Lists the apps of the app folders whose Intel code can be removed safely. A value; `assess`
// keeps no state, so the apps are assessed in parallel.
struct IntelCodeScanner {
    using RunningPaths = std::function<std::optional<std::vector<std::string>>()>;
    using Assessment = std::variant<IntelCodeCandidate, IntelCodeRefusal>;

    std::vector<std::filesystem::path> appFolders;
    bool isAppleSilicon = false;
    std::function<std::optional<std::string>(const std::filesystem::path&)> developerTeam;
    // The executables of the running processes; nothing when the process list cannot be read.
    RunningPaths runningPaths;
    RosettaPreference rosetta;
    std::uint32_t userID = 0;
    std::optional<std::string> ownBundleID;

    // Built from the context as the finder and the remover build it.
    static IntelCodeScanner from(const ScanContext& context);

    // The category; items only on Apple silicon, apps updated longest ago first.
    ScanCategory scan(std::stop_token stop = {}) const;
    // The candidates of all app folders, in listing order; empty when stopped.
    std::vector<IntelCodeCandidate> offered(std::stop_token stop = {}) const;
    // The first rule that refuses the app, or the candidate.
    Assessment assess(const std::filesystem::path& app,
                      const std::optional<std::vector<std::string>>& running) const;
    static ScanItem item(const IntelCodeCandidate& candidate);
};

namespace IntelCode {

inline constexpr std::string_view categoryID = "intelCode";
std::string title();
std::string detail();
std::string warning();
// The suite's own identifier from the main bundle's: ".dev", then ".mas" dropped; the built-in
// identifier when there is none.
std::string ownBundleID(const std::optional<std::string>& main);
// The name of a refusal ("running", …).
std::string_view name(IntelCodeRefusal refusal);
// The finder of the system-junk clean-up; it stays out of Vezod Edav.
JunkFinder finder();
// One sentence per confirmed app.
std::string confirmationText(const std::vector<ScanItem>& items);
// Why the app would not be offered, or nothing when it would; a diagnostic entry.
std::optional<std::string> refusal(const std::filesystem::path& app, const ScanContext& context);
// A date as "16. Dez. 2026", local time.
std::string abbreviatedDate(ScanItem::Date date);

} // namespace IntelCode

} // namespace kestrane

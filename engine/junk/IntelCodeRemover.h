#pragma once

#include "engine/foundation/CleanupResult.h"
#include "engine/foundation/ScanItem.h"
#include "engine/junk/IntelCode.h"
#include "engine/maintenance/IntelCodeChecks.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace kestrane {

class ScanContext;

// Removes the Intel code of the apps the user chose: for each app a copy beside it is thinned and
// verified, the untouched app goes to the Trash through the removal routine (one history entry),
// and the copy is renamed into its place without replacing anything. The app itself is never
// written. Every failure before the Trash leaves the app as it was with one German message; after
// it, the app is put back where it can be, else the thinned copy is left at a named place.
struct IntelCodeRemover {
    // The copy made and checked for one app.
    struct Prepared {
        std::filesystem::path folder; // the hidden folder beside the app
        std::filesystem::path copy;   // folder / the app's name
        std::vector<std::string> fingerprint;
    };
    // The copy, or the message why there is none.
    using Preparation = std::variant<Prepared, std::string>;

    IntelCodeScanner scanner;
    std::function<IntelCodeChecks::Verification(const std::filesystem::path&)> verify;
    std::function<std::optional<std::string>(const std::filesystem::path&)> teamID;
    std::function<bool(const std::filesystem::path&)> gatekeeperAccepts;
    // Called around thinning the copy; absent in the live remover.
    std::function<void(const std::filesystem::path&)> beforeThinning;
    std::function<void(const std::filesystem::path&)> afterThinning;
    // Renames without replacing; 0 or the error number.
    std::function<int(const std::filesystem::path&, const std::filesystem::path&)> move;
    // Where the copy goes when it fits neither the app's place nor beside it; absent means
    // "Applications" in the home folder.
    std::optional<std::filesystem::path> spareFolder;

    explicit IntelCodeRemover(const ScanContext& context);

    // One app after the other; a stop is honoured only between apps.
    CleanupResult remove(const std::vector<ScanItem>& items, const ScanContext& context,
                         std::stop_token stop = {}) const;
    CleanupResult remove(const ScanItem& item, const ScanContext& context) const;
    Preparation prepare(const std::filesystem::path& app) const;

    static std::string folderFailure(int error);
};

} // namespace kestrane

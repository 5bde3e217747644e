#pragma once

#include "app/kit/ResultBannerLine.h"
#include "engine/foundation/CleanupResult.h"

#include <QVariantMap>
#include <filesystem>
#include <vector>

namespace kestrane::ui {

// What the clean-up result banner says about one removal: its sentences in their fixed order,
// whether it is a success, and whether it offers to open the Trash. Kept apart from the view so
// the wording can be checked without a window.
class ResultBanner {
public:
    // `trashedAtLeast`: the sizes the caller knows for the trashed items are only lower bounds.
    static std::vector<ResultBannerLine> lines(const CleanupResult& result, bool trashedAtLeast = false);

    // The check-mark form: nothing failed (system items kept back because their command changed
    // count as failed), nothing was left running, and the history was recorded cleanly.
    static bool isSuccess(const CleanupResult& result) { return result.isClean(); }
    static bool offersTrash(const CleanupResult& result) { return !result.trashed.empty(); }

    // For the banner view: "isSuccess" (bool), "offersTrash" (bool), "trashFolder" (file URL of
    // the home's Trash), "lines" (list of {"text", "tone"}).
    static QVariantMap content(const CleanupResult& result, const std::filesystem::path& home,
                               bool trashedAtLeast = false);
};

} // namespace kestrane::ui

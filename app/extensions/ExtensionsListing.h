#pragma once

#include "app/extensions/ExtensionAction.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/extensions/ExtensionsScan.h"

#include <QString>
#include <QVariantList>
#include <filesystem>
#include <map>

namespace kestrane::ui {

// The extensions page's list as the view draws it: four sections in a fixed order, each with its
// title, the note for an empty or unreadable list, one row per entry in the scan's order, and the
// two rows about a whole section (the switched-off list's problem, launchctl's lock). Every
// control carries the key of the one action it requests. Reads the file system a little (whether a
// row's file still exists), so it is built once per stored scan.
struct ExtensionsListing {
    // One map per element, "kind" first: "title" (title), "note" (text, attention), "row" (id,
    // symbol, warning, name, isOff, detail, note, hasNote, url, revealable, buttons: list of
    // {title, name, key}), "problem" (text, url, canSetAside, key), "lock" (text).
    QVariantList elements;
    std::map<QString, ExtensionAction> actions;

    static ExtensionsListing of(const ExtensionsScan& scan, const HeldContext& context,
                                const std::filesystem::path& disabledListFile);
};

} // namespace kestrane::ui

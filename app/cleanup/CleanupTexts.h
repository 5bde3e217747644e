#pragma once

#include "engine/foundation/ScanItem.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace kestrane {
struct LeftAlone;
}

namespace kestrane::ui {

// The fixed German sentences of the clean-up screens: the confirmation, the
// line under a long category and the notes on categories a clean-up left alone.
// Pure functions of their arguments; safe on any thread.
struct CleanupTexts {
    // "<n Objekte> (<size>) aufräumen?" over every chosen item.
    static QString confirmationTitle(const std::vector<ScanItem>& items);
    // The closing part: the Trash sentence, or the three sentences on
    // system-folder items.
    static QString confirmationMessage(const std::vector<ScanItem>& systemItems, bool viaHelper);
    // Categories not proposed, knowledge notes, warnings, then the closing part,
    // joined by blanks.
    static QString confirmationMessage(const std::vector<ScanItem>& systemItems,
                                       const std::vector<ScanItem>& items, const QStringList& unproposed,
                                       const QStringList& warnings, bool viaHelper);
    static QString confirmButtonTitle(const std::vector<ScanItem>& systemItems);

    // The line for the items a row does not show; `hidden` of them,
    // `selectedHidden` chosen with `selectedSize` bytes. Empty when nothing is
    // hidden.
    static QString hiddenText(std::int64_t hidden, std::int64_t selectedHidden, std::int64_t selectedSize);

    // Notes on the parts of a category a clean-up left alone.
    static QString changedSinceScan(const QString& title, std::int64_t count);
    static QString processesUnreadable(const QString& title);
    // Tools or apps that still run, in the given order.
    static QString stillRunning(const QString& title, const QStringList& names);
    // One note per part, in the given order.
    static QStringList notes(const std::vector<LeftAlone>& parts);

    // Sum of the sizes, as signed 64-bit.
    static std::int64_t totalSize(const std::vector<ScanItem>& items);
};

} // namespace kestrane::ui

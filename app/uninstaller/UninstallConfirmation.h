#pragma once

#include "app/kit/Confirmation.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/cleanup/ScanContextRemoval.h"
#include "engine/cleanup/SystemRemoval.h"
#include "engine/foundation/InstalledApp.h"
#include "engine/foundation/ScanItem.h"
#include "engine/homebrew/CaskUninstall.h"
#include "engine/startup/ProtectedLabels.h"
#include "engine/startup/ShownStop.h"
#include "engine/uninstaller/Leftover.h"
#include "engine/uninstaller/VendorUninstall.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {}

namespace kestrane::ui {

// What the confirmation of an uninstall or reset says, and what it promises: the launch jobs it
// stops, the privileged command of the system-folder leftovers and the Homebrew cask it forgets.
// The run carries exactly these values, so it does no more than the sheet showed.
namespace UninstallConfirmation {

// Worked out off the GUI thread: it reads launchd plists, launchd itself, the system folders and
// Homebrew's records.
struct Prepared {
    std::vector<ShownStop> userStops;
    SystemRemoval::Promise plan;
    std::optional<CaskUninstall> cask;
};

// What one confirmation is about: the app, uninstall or reset, and the leftovers it carries.
struct Subject {
    InstalledApp app;
    bool removingApp = true;
    std::vector<Leftover> leftovers;
    // The vendor's uninstaller or system extension; only for the selected app.
    std::optional<VendorUninstall> vendor;
};

Prepared prepare(const HeldContext& context, const Subject& subject, const ProtectedLabels& labels);

std::vector<ScanItem> systemItems(const std::vector<Leftover>& leftovers);

QString title(const Subject& subject);
// The notes in their fixed order, each a sentence or more; the last one is always there.
std::vector<QString> messageParts(const Subject& subject, const Prepared& prepared, bool viaHelper);
// The lines the sheet shows under "Befehl": user stops, the Dock, Homebrew, the privileged plan.
std::vector<QString> commandLines(const Subject& subject, const Prepared& prepared);
QString confirmButtonTitle(const std::vector<ScanItem>& systemItems, bool removingApp);
// With no system items the Trash sentence, else what is deleted for good and how rights are got.
QString systemNote(const std::vector<ScanItem>& systemItems, bool viaHelper);
// Absent when the cask gives no brew command (an invalid token).
std::optional<QString> caskNote(const CaskUninstall& cask, const std::string& appName);
// The cask the removal forgets after the app is in the Trash: only one without a refusal whose
// token makes a command.
std::optional<ScanContextRemoval::ForgettingCask> forgetting(const std::filesystem::path& app,
                                                             const std::optional<CaskUninstall>& cask);

Confirmation confirmation(const Subject& subject, const Prepared& prepared, bool viaHelper);

} // namespace UninstallConfirmation

} // namespace kestrane::ui

#pragma once

#include "app/kit/Confirmation.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/cleanup/ScanContextExtensions.h"
#include "engine/extensions/ExtensionsScan.h"
#include "engine/foundation/PluginItem.h"
#include "engine/startup/AppExtension.h"
#include "engine/startup/LoginItem.h"

#include <filesystem>
#include <optional>
#include <variant>

namespace kestrane::ui {

// One change the extensions page offers on one listed entry. A row builds it, the page model turns
// it into a confirmation before anything happens, and after the user confirms the very same value
// goes to the engine, which checks the entry against the system again.
struct ExtensionAction {
    struct SetLogin {
        LoginItem item;
        bool enabled;
    };
    struct RemoveMissingLogin {
        LoginItem item;
    };
    struct ForgetLogin {
        LoginItem item;
    };
    // The file of switched-off login items; it only names the file in the message.
    struct SetAsideLoginList {
        std::filesystem::path url;
    };
    struct SetBackground {
        ExtensionsScan::BackgroundEntry entry;
        bool enabled;
    };
    struct RemoveBackground {
        ExtensionsScan::BackgroundEntry entry;
    };
    struct SetAppExtension {
        AppExtension extension;
        bool enabled;
    };
    struct SetPlugin {
        PluginItem plugin;
        bool enabled;
    };
    struct RemovePlugin {
        PluginItem plugin;
    };
    using Value = std::variant<SetLogin, RemoveMissingLogin, ForgetLogin, SetAsideLoginList, SetBackground,
                               RemoveBackground, SetAppExtension, SetPlugin, RemovePlugin>;

    // What the sheet shows and, for a background item's removal, the plan the engine carries out
    // unchanged once the user confirms.
    struct Prepared {
        Confirmation confirmation;
        std::optional<ScanContextExtensions::BackgroundRemoval> removal;
    };

    Value value;

    // Reads the file system, launchd and whether the helper is connected: off the GUI thread.
    // Never fails; missing facts only shorten the texts.
    Prepared prepared(const HeldContext& context) const;
    QString button() const;
    bool isDestructive() const;
};

// Whether a file exists at the login item's program path; false without a path.
bool programExists(const LoginItem& item);

} // namespace kestrane::ui

#pragma once

#include <QString>
#include <filesystem>
#include <optional>

namespace kestrane::ui {

// The panes of the system settings that screens lead to, and what stands for each here. A settings
// address never reaches the desktop's URL opener: a pane is opened through its own counterpart, or
// the caller shows notice() where the user clicked.
class SystemSettings {
public:
    enum class Pane { wifi, privacy, fullDiskAccess, loginItems };

    // NetworkManager's connection editor, where remembered networks are seen and removed.
    static const std::filesystem::path& wifiEditor();

    // Starts the pane's counterpart and answers whether it started. False for a pane this desktop
    // has no counterpart of, and for the Wi-Fi pane while its editor is not installed.
    static bool open(Pane pane);
    // The same with the Wi-Fi editor looked for at `editor`.
    static bool open(Pane pane, const std::filesystem::path& editor);
    // What the views say where open() answered false.
    static QString notice(Pane pane);
    // A pane by the name the views use: "wifi", "privacy", "fullDiskAccess", "loginItems".
    static std::optional<Pane> fromName(const QString& name);

    SystemSettings() = delete;
};

} // namespace kestrane::ui

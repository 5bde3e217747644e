#pragma once

#include "engine/foundation/AppArea.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kestrane::ui {

// Where areas are opened from outside the main window: deep links, notification
// clicks, the tray and a second start of the app all go through showArea().
// Until the app installs the hook that opens the main window, an area waits in
// pending(). One per process; main thread only.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    // Requests the area (when one is given), ends a quiet start and opens or
    // raises the main window.
    using ShowHook = std::function<void(std::optional<AppArea>)>;

    explicit AppDelegate(QObject* parent = nullptr);

    void setShow(ShowHook hook) { show_ = std::move(hook); }
    bool hasShow() const { return static_cast<bool>(show_); }
    std::optional<AppArea> pending() const { return pending_; }
    // Shows an area that waited for the hook, once: it is cleared before it is
    // shown.
    void showPending();

    // Whether a keep-awake session runs; it keeps the app alive without a window.
    void setKeepsAwake(std::function<bool()> hook) { keepsAwake_ = std::move(hook); }

    // The URL scheme links must carry; an empty scheme ignores every link.
    void setUrlScheme(QString scheme) { urlScheme_ = std::move(scheme); }
    const QString& urlScheme() const { return urlScheme_; }

    // Shows the area through the hook, or keeps it pending (replacing an earlier
    // one).
    void showArea(std::optional<AppArea> area);
    // Each link that names an available area is shown in turn; the others are
    // skipped silently.
    void openUrls(const QStringList& urls);
    // The area a clicked notification names (none opens the window unchanged).
    // Unlike links, availability is not checked.
    void notificationClicked(std::optional<AppArea> area);
    // A click on the app's entry while no window is visible opens the main
    // window. Answers whether the caller's own handling should still run.
    bool reopen(bool hasVisibleWindows);
    // The app keeps running without a window while its tray icon shows or a
    // keep-awake session runs.
    bool shouldQuitAfterLastWindowClosed(bool menuBarShown) const;
    // The command line a later start handed over: its links are opened; a plain
    // start (no link, no login-start flag) brings the main window forward; a
    // login start changes nothing.
    void handleInstanceMessage(const QStringList& arguments);

private:
    ShowHook show_;
    std::optional<AppArea> pending_;
    std::function<bool()> keepsAwake_ = [] { return false; };
    QString urlScheme_;
};

} // namespace kestrane::ui

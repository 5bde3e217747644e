#pragma once

#include "app/platform/WindowRoles.h"
#include "widgets/providers/WidgetChoice.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QSize>
#include <QString>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

class QQmlEngine;
class QQuickWindow;

namespace kestrane::widgets {

class WidgetPanel;

// The widgets on the desktop: one frameless window each, below other windows, on every desktop
// and out of the task bar, stacked down from the primary screen's top right. All of them read
// their records again when the widget folder changes and when the app announces a change on the
// session bus.
class WidgetHost : public QObject {
    Q_OBJECT

public:
    WidgetHost(QQmlEngine& engine, std::vector<WidgetChoice> choices, nlohmann::json information,
               QObject* parent = nullptr);
    ~WidgetHost() override;

    // Shows the windows; false when one could not be made.
    bool show();

    static QSize size(WidgetFamily family);
    // What each widget window is to the window manager.
    static ui::WindowRoles::Role role();
    const std::vector<WidgetPanel*>& panels() const { return panels_; }
    const std::vector<QQuickWindow*>& windows() const { return windows_; }

public slots:
    void reloadAll();

private slots:
    void folderChanged();

private:
    // The widget folder, or while it is missing its nearest existing parent.
    void watchFolder();

    QQmlEngine& engine_;
    std::vector<WidgetChoice> choices_;
    nlohmann::json information_;
    std::vector<WidgetPanel*> panels_;
    std::vector<QQuickWindow*> windows_;
    QFileSystemWatcher watcher_;
};

} // namespace kestrane::widgets

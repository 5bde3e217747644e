#pragma once

#include "app/menubar/MenuBarModel.h"
#include "engine/foundation/AppArea.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <optional>

namespace kestrane {
class AppSettings;
}

namespace kestrane::ui {

// What the panel's QML reads of the model: every figure already worded, grouped by card, and the
// actions of its buttons. Holds no state of its own beyond the model.
class MenuBarView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app shell builds the menu-bar panel.")
    Q_PROPERTY(bool hasSnapshot READ hasSnapshot NOTIFY snapshotChanged)
    Q_PROPERTY(QVariantMap load READ load NOTIFY snapshotChanged)
    Q_PROPERTY(QVariantMap disk READ disk NOTIFY snapshotChanged)
    Q_PROPERTY(QString expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
    Q_PROPERTY(QVariantMap consumers READ consumers NOTIFY consumersChanged)
    Q_PROPERTY(QVariantMap health READ health NOTIFY healthChanged)
    Q_PROPERTY(QVariantList volumes READ volumes NOTIFY volumesChanged)
    Q_PROPERTY(QVariantMap hints READ hints NOTIFY hintsChanged)
    Q_PROPERTY(QVariantMap speed READ speed NOTIFY speedChanged)
    Q_PROPERTY(bool speedAvailable READ speedAvailable CONSTANT)
    // The storage cards go to the right column when it has no drives and no hints.
    Q_PROPERTY(bool storageGoesRight READ storageGoesRight NOTIFY layoutChanged)

public:
    using Wall = std::chrono::system_clock;

    struct Services {
        // Opens the main window at the area (none: as it is).
        std::function<void(std::optional<AppArea>)> show = [](std::optional<AppArea>) {};
        std::function<void()> quit = [] {};
        std::function<Wall::time_point()> now = [] { return Wall::now(); };

        // The defaults: nothing to show or quit, the wall clock; the shell hands in its own.
        static Services live() { return {}; }
    };

    MenuBarView(MenuBarModel& model, AppSettings* settings, Services hooks, QObject* parent = nullptr);
    ~MenuBarView() override;

    MenuBarModel& model() const { return model_; }

    bool hasSnapshot() const;
    QVariantMap load() const;
    QVariantMap disk() const;
    QString expanded() const;
    void setExpanded(const QString& detail);
    QVariantMap consumers() const;
    QVariantMap health() const;
    QVariantList volumes() const;
    QVariantMap hints() const;
    QVariantMap speed() const;
    bool speedAvailable() const { return speedAvailable_; }
    bool storageGoesRight() const;
    bool showsTrashSize() const;

    Q_INVOKABLE void setVisible(bool visible);
    Q_INVOKABLE void eject(const QString& url);
    Q_INVOKABLE void confirmEject(const QString& url);
    Q_INVOKABLE void cancelEject(const QString& url);
    Q_INVOKABLE void quitApp(const QString& bundle);
    Q_INVOKABLE void startSpeedTest();
    Q_INVOKABLE void cancelSpeedTest();
    // "health", "uninstaller", "performance", "keepAwake" or "" for the window as it is.
    Q_INVOKABLE void show(const QString& area);
    Q_INVOKABLE void quit();
    // The icon of an app bundle as an image URL; empty for the neutral app symbol. Cached per bundle.
    Q_INVOKABLE QString icon(const QString& bundle);

signals:
    void snapshotChanged();
    void expandedChanged();
    void consumersChanged();
    void healthChanged();
    void volumesChanged();
    void hintsChanged();
    void speedChanged();
    void layoutChanged();

private:
    std::optional<ExternalVolume> volume(const QString& url) const;

    MenuBarModel& model_;
    AppSettings* settings_;
    int settingsToken_ = -1;
    Services hooks_;
    bool speedAvailable_;
    std::map<QString, QString> icons_;
};

} // namespace kestrane::ui

#pragma once

#include "engine/foundation/AppArea.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace kestrane {
class AppSettings;
}

namespace kestrane::ui {

class AppModel;

// The app's settings as the settings window's tabs read and write them: motion and the notch
// island of the General tab, the Scan tab's areas and junk categories with their notes, the
// alerts of the Notifications tab and the uninstaller's Apple-apps switch. Every write goes to the
// one live AppSettings, which stores it at once; every change, whoever makes it, is announced.
// Main thread only.
class SettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrane::ui::AppModel* appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)

    // Index into motionTitles.
    Q_PROPERTY(int motion READ motion WRITE setMotion NOTIFY changed)
    Q_PROPERTY(QStringList motionTitles READ motionTitles CONSTANT)
    // On only while the stored choice is yes; writing stores yes or no, never undecided.
    Q_PROPERTY(bool notchIsland READ notchIsland WRITE setNotchIsland NOTIFY changed)

    // Offered Vezod Edav areas: {area, title, on}.
    Q_PROPERTY(QVariantList areas READ areas NOTIFY changed)
    // Junk categories: {id, title, on}.
    Q_PROPERTY(QVariantList categories READ categories NOTIFY changed)
    Q_PROPERTY(bool scansAnyJunk READ scansAnyJunk NOTIFY changed)
    // The note under the area switches; empty for none.
    Q_PROPERTY(QString scanNote READ scanNote NOTIFY changed)
    // Why the settings' folder is not used (which folder, and why); empty while it is.
    Q_PROPERTY(QString storeRefusal READ storeRefusal NOTIFY changed)

    Q_PROPERTY(bool warnsLowSpace READ warnsLowSpace WRITE setWarnsLowSpace NOTIFY changed)
    Q_PROPERTY(qint64 lowSpaceThreshold READ lowSpaceThreshold WRITE setLowSpaceThreshold NOTIFY changed)
    // {value, title} in size order.
    Q_PROPERTY(QVariantList lowSpaceOptions READ lowSpaceOptions NOTIFY changed)
    Q_PROPERTY(bool warnsFastShrink READ warnsFastShrink WRITE setWarnsFastShrink NOTIFY changed)
    Q_PROPERTY(bool warnsFullTrash READ warnsFullTrash WRITE setWarnsFullTrash NOTIFY changed)
    Q_PROPERTY(qint64 trashThreshold READ trashThreshold WRITE setTrashThreshold NOTIFY changed)
    Q_PROPERTY(QVariantList trashOptions READ trashOptions NOTIFY changed)
    Q_PROPERTY(bool remindsVezodEdav READ remindsVezodEdav WRITE setRemindsVezodEdav NOTIFY changed)
    // Index into reminderTitles.
    Q_PROPERTY(int reminderInterval READ reminderInterval WRITE setReminderInterval NOTIFY changed)
    Q_PROPERTY(QStringList reminderTitles READ reminderTitles CONSTANT)
    Q_PROPERTY(bool warnsHeavyChrome READ warnsHeavyChrome WRITE setWarnsHeavyChrome NOTIFY changed)
    // Whether the Chrome switch is offered at all.
    Q_PROPERTY(bool offersChrome READ offersChrome CONSTANT)
    Q_PROPERTY(bool hidesAppleApps READ hidesAppleApps WRITE setHidesAppleApps NOTIFY changed)

public:
    // The live areas Vezod Edav can cover and whether this build offers the Chrome extension.
    explicit SettingsModel(QObject* parent = nullptr);
    SettingsModel(std::vector<AppArea> offeredAreas, bool offersChrome, QObject* parent = nullptr);
    ~SettingsModel() override;

    AppModel* appModel() const { return appModel_; }
    void setAppModel(AppModel* model);

    int motion() const;
    void setMotion(int index);
    QStringList motionTitles() const;
    bool notchIsland() const;
    void setNotchIsland(bool on);

    QVariantList areas() const;
    QVariantList categories() const;
    bool scansAnyJunk() const;
    QString scanNote() const;
    QString storeRefusal() const;
    // Switches an offered area (by raw value) or a junk category (by id) on or off; items of the
    // disabled sets that no switch shows are kept as they are.
    Q_INVOKABLE void setAreaOn(const QString& area, bool on);
    Q_INVOKABLE void setCategoryOn(const QString& id, bool on);
    // "Alle an": every junk category on; the areas stay as they are.
    Q_INVOKABLE void switchAllCategoriesOn();

    bool warnsLowSpace() const;
    void setWarnsLowSpace(bool value);
    qint64 lowSpaceThreshold() const;
    void setLowSpaceThreshold(qint64 value);
    QVariantList lowSpaceOptions() const;
    bool warnsFastShrink() const;
    void setWarnsFastShrink(bool value);
    bool warnsFullTrash() const;
    void setWarnsFullTrash(bool value);
    qint64 trashThreshold() const;
    void setTrashThreshold(qint64 value);
    QVariantList trashOptions() const;
    bool remindsVezodEdav() const;
    void setRemindsVezodEdav(bool value);
    int reminderInterval() const;
    void setReminderInterval(int index);
    QStringList reminderTitles() const;
    bool warnsHeavyChrome() const;
    void setWarnsHeavyChrome(bool value);
    bool offersChrome() const { return offersChrome_; }
    bool hidesAppleApps() const;
    void setHidesAppleApps(bool value);

    // The note under the area switches for what a run covers now, the switched-off areas and
    // whether any junk category is on; none when everything is in order.
    static std::optional<QString> scanNote(const std::vector<AppArea>& covered,
                                           const std::set<AppArea>& disabled, bool scansAnyJunk);
    // The thresholds a picker offers: the options, or, when the current value is not among them,
    // the current value with the options in ascending order.
    static std::vector<std::int64_t> offeredThresholds(std::int64_t current,
                                                       const std::vector<std::int64_t>& options);

signals:
    void appModelChanged();
    void changed();

private:
    AppSettings* settings() const;
    void stopObserving();

    std::vector<AppArea> offeredAreas_;
    bool offersChrome_ = false;
    QPointer<AppModel> appModel_;
    AppSettings* observed_ = nullptr;
    int token_ = 0;
};

} // namespace kestrane::ui

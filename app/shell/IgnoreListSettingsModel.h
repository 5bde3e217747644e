#pragma once

#include "app/core/IgnoreArea.h"
#include "app/core/IgnoreListReset.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <set>
#include <string>

namespace kestrane::ui {

class AppModel;
class Workspace;

// The "Ignorierliste" tab: the live workspace's ignore list by area, the ticked entries, and the
// two reset confirmations. A confirmation empties the list it was opened for and no other: when
// the workspace was replaced meanwhile it removes nothing. Follows the list as it changes, whoever
// changes it. Main thread only.
class IgnoreListSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrane::ui::AppModel* appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    // Whether there is a workspace (and so a list) to show.
    Q_PROPERTY(bool available READ available NOTIFY changed)
    // The offered areas: {area, title, count}.
    Q_PROPERTY(QVariantList areas READ areas NOTIFY changed)
    // The selected area's raw value.
    Q_PROPERTY(QString area READ areaName WRITE setAreaName NOTIFY changed)
    // The selected area's entries in list order: {id, name, detail, key, chosen}.
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(bool canPutBack READ canPutBack NOTIFY changed)
    Q_PROPERTY(bool canResetArea READ canResetArea NOTIFY changed)
    Q_PROPERTY(bool canResetAll READ canResetAll NOTIFY changed)
    Q_PROPERTY(bool confirmingReset READ confirmingReset NOTIFY changed)
    Q_PROPERTY(bool confirmingResetAll READ confirmingResetAll NOTIFY changed)

public:
    explicit IgnoreListSettingsModel(QObject* parent = nullptr);
    ~IgnoreListSettingsModel() override;

    AppModel* appModel() const { return appModel_; }
    void setAppModel(AppModel* model);

    bool available() const;
    QVariantList areas() const;
    IgnoreArea area() const { return area_; }
    QString areaName() const;
    // Another area empties the ticks; an unknown name is ignored, so an area is always selected.
    void setAreaName(const QString& name);
    QVariantList items() const;
    const std::set<std::string>& chosen() const { return chosen_; }
    bool canPutBack() const { return !chosen_.empty(); }
    bool canResetArea() const;
    bool canResetAll() const;
    bool confirmingReset() const { return confirmingReset_.has_value(); }
    bool confirmingResetAll() const { return confirmingResetAll_.has_value(); }

    Q_INVOKABLE void setChosen(const QString& id, bool chosen);
    // "Zurücklegen": the ticked entries go back, the ticks are emptied.
    Q_INVOKABLE void putBack();
    // Open the confirmation for the selected area, or for every area.
    Q_INVOKABLE void askReset();
    Q_INVOKABLE void askResetAll();
    // The confirming button of either alert.
    Q_INVOKABLE void confirmReset();
    Q_INVOKABLE void confirmResetAll();
    // The alert closed without confirming.
    Q_INVOKABLE void dismissReset();

signals:
    void appModelChanged();
    void changed();

private:
    void follow(Workspace* workspace);
    void generationChanged();
    void resetConfirmed(std::optional<IgnoreListReset>& pending);

    QPointer<AppModel> appModel_;
    QPointer<Workspace> observed_;
    int token_ = 0;
    IgnoreArea area_ = IgnoreArea::systemJunk;
    std::set<std::string> chosen_;
    std::optional<IgnoreListReset> confirmingReset_;
    std::optional<IgnoreListReset> confirmingResetAll_;
};

} // namespace kestrane::ui

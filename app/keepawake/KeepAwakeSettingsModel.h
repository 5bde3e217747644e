/*
 * Declares the QML face of the keep-awake settings, with each property read through a getter and
 * announced by one shared signal. QML can name the type but not create it, because an instance
 * needs a settings object handed in from C++.
 */
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrane {
class KeepAwakeSettings;
}

namespace kestrane::ui {

// The keep-awake settings as the views read and write them. Writes go straight to the settings,
// which store them; every change of a value is announced once.
class KeepAwakeSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The keep-awake controller owns its settings.")
    Q_PROPERTY(int defaultDuration READ defaultDuration WRITE setDefaultDuration NOTIFY changed)
    Q_PROPERTY(bool keepsDisplayAwake READ keepsDisplayAwake WRITE setKeepsDisplayAwake NOTIFY changed)
    Q_PROPERTY(bool showsRemaining READ showsRemaining WRITE setShowsRemaining NOTIFY changed)
    Q_PROPERTY(bool playsSounds READ playsSounds WRITE setPlaysSounds NOTIFY changed)
    Q_PROPERTY(bool movesPointer READ movesPointer NOTIFY changed)
    Q_PROPERTY(double nudgeInterval READ nudgeInterval WRITE setNudgeInterval NOTIFY changed)
    Q_PROPERTY(double nudgeIdleDelay READ nudgeIdleDelay WRITE setNudgeIdleDelay NOTIFY changed)
    Q_PROPERTY(bool batteryLimitOn READ batteryLimitOn WRITE setBatteryLimitOn NOTIFY changed)
    Q_PROPERTY(int batteryPercent READ batteryPercent WRITE setBatteryPercent NOTIFY changed)
    Q_PROPERTY(bool ignoresOnAdapter READ ignoresOnAdapter WRITE setIgnoresOnAdapter NOTIFY changed)
    Q_PROPERTY(bool endsOnUnplug READ endsOnUnplug WRITE setEndsOnUnplug NOTIFY changed)

public:
    // Keeps a reference to the settings, which must outlive this model: the getters, the setters
    // and the destructor all use it.
    explicit KeepAwakeSettingsModel(KeepAwakeSettings& settings, QObject* parent = nullptr);
    ~KeepAwakeSettingsModel() override;

    int defaultDuration() const;
    bool keepsDisplayAwake() const;
    bool showsRemaining() const;
    bool playsSounds() const;
    // Has no setter here, so a view can show it but not change it through this model.
    bool movesPointer() const;
    double nudgeInterval() const;
    double nudgeIdleDelay() const;
    bool batteryLimitOn() const;
    int batteryPercent() const;
    bool ignoresOnAdapter() const;
    bool endsOnUnplug() const;

    void setDefaultDuration(int value);
    void setKeepsDisplayAwake(bool value);
    void setShowsRemaining(bool value);
    void setPlaysSounds(bool value);
    void setNudgeInterval(double value);
    void setNudgeIdleDelay(double value);
    void setBatteryLimitOn(bool value);
    void setBatteryPercent(int value);
    void setIgnoresOnAdapter(bool value);
    void setEndsOnUnplug(bool value);

signals:
    // Carries no hint of which value changed; each binding on any of the properties is evaluated
    // again.
    void changed();

private:
    // Not owned.
    KeepAwakeSettings& settings_;
    // Names this model's observer at the settings; handed back once, in the destructor.
    int token_;
};

} // namespace kestrane::ui

#pragma once

#include <QObject>
#include <QString>

namespace kestrane::ui {

// Changes of the power source (UPower's property changes and devices coming and going) and the
// machine's wake from sleep (logind's PrepareForSleep(false)), both from the system bus. Without
// UPower or logind the matching signal never comes.
class PowerEvents : public QObject {
    Q_OBJECT

public:
    // An empty address means the system bus.
    explicit PowerEvents(const QString& busAddress = {}, QObject* parent = nullptr);

signals:
    void powerSourceChanged();
    void woke();

private slots:
    void upowerChanged();
    void preparingForSleep(bool sleeping);
};

} // namespace kestrane::ui

#pragma once

#include "widgets/providers/WidgetChoice.h"
#include "widgets/providers/WidgetProviders.h"

#include <QObject>
#include <QQmlPropertyMap>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <nlohmann/json.hpp>

namespace kestrane::widgets {

// One widget on the desktop: asks its provider for a timeline, shows the entry whose date has
// come, switches to the next one at its date, asks again when the policy says, and keeps its
// countdown and relative dates current. Lives on the GUI thread.
class WidgetPanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the host")
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(QString family READ family CONSTANT)
    Q_PROPERTY(QVariantMap face READ face NOTIFY faceChanged)
    // The face key by key, for the views: each key notifies on its own, so that a minute's new
    // uptime re-evaluates the bindings on the rows alone instead of every binding on the face.
    // Holds the face without the countdown's text.
    Q_PROPERTY(QQmlPropertyMap* parts READ parts CONSTANT)
    // The running countdown's text, on its own so that its ticks redraw only that text; empty
    // without a countdown.
    Q_PROPERTY(QString countdown READ countdown NOTIFY countdownChanged)
    // Area name -> deep link; an area without a link is missing.
    Q_PROPERTY(QVariantMap links READ links CONSTANT)

public:
    using Clock = std::chrono::system_clock;

    WidgetPanel(WidgetChoice choice, const nlohmann::json& information, QObject* parent = nullptr);

    QString kind() const;
    QString family() const;
    QVariantMap face() const { return face_; }
    QQmlPropertyMap* parts() { return &parts_; }
    QString countdown() const { return countdown_; }
    QVariantMap links() const { return links_; }
    WidgetChoice choice() const { return choice_; }

    // Hands the link to the desktop, which passes it to the app's scheme handler.
    Q_INVOKABLE void open(const QString& url) const;

    // Where the provider reads; the live sources unless set before the first reload.
    WidgetServices sources;

public slots:
    // Reads the records afresh and shows the new timeline.
    void reload();

signals:
    void faceChanged();
    void countdownChanged();

private:
    void show();
    void scheduleReload();

    WidgetChoice choice_;
    QVariantMap links_;
    QVariantMap face_;
    QQmlPropertyMap parts_;
    QString countdown_;
    WidgetTimeline<AnyWidgetEntry> timeline_;
    QTimer switch_;
    QTimer tick_;
    QTimer reload_;
};

} // namespace kestrane::widgets

#pragma once

#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// The island as one element for assistive tools: it holds the accessible elements of its views and
// offers named actions ("Öffnen", "Eine Stunde mehr", …), which it reports through `triggered`.
//     IslandAccessibility { label: qsTr("Kestrane-Insel"); actions: [...]; onTriggered: (name) => ... }
// `announce` speaks a text as an alert, the way a screen reader expects news it did not ask for.
class IslandAccessibility : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(QStringList actions READ actions WRITE setActions NOTIFY actionsChanged)

public:
    explicit IslandAccessibility(QQuickItem* parent = nullptr);

    QString label() const { return label_; }
    void setLabel(const QString& label);
    QStringList actions() const { return actions_; }
    void setActions(const QStringList& actions);

    Q_INVOKABLE void announce(const QString& text);
    // Runs a named action as an assistive tool would; false when it is not offered now.
    Q_INVOKABLE bool trigger(const QString& name);
    QString announced() const { return announced_; }

signals:
    void labelChanged();
    void actionsChanged();
    void triggered(const QString& name);

private:
    QString label_;
    QStringList actions_;
    QString announced_;
};

} // namespace kestrane::ui

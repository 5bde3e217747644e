#pragma once

#include <QObject>
#include <QPointF>
#include <QRect>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

namespace kestrane::ui {

// The panel's height rule: as tall as its content, except that the scrolling part never grows past
// the visible height of the pointer's screen less the footer and a margin (and never shrinks below
// a floor). In QML: `MenuBarLayout.scrollHeight(…)`.
class MenuBarLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The panel's corners: drawn in QML, cut by the window's shape where no compositor runs.
    Q_PROPERTY(double cornerRadius READ cornerRadiusValue CONSTANT)

public:
    static constexpr double cornerRadius = 12;
    static constexpr double margin = 16;
    static constexpr double floor = 160;
    static constexpr double noScreenHeight = 800;

    explicit MenuBarLayout(QObject* parent = nullptr) : QObject(parent) {}

    double cornerRadiusValue() const { return cornerRadius; }

    // The height of the scrolling part.
    Q_INVOKABLE static double scrollHeight(double content, double footer, double screen);
    // The window's content height; 0 (leave the window alone) until both heights are measured.
    Q_INVOKABLE static double windowHeight(double content, double footer, double screen);
    // The available height of the screen under the pointer, else of the primary screen, else 800.
    Q_INVOKABLE static double visibleScreenHeight();

    struct Screen {
        QRect geometry;
        QRect available;
    };
    // The rule over a list of screens (the first is the primary one) and the pointer's place.
    static double visibleScreenHeight(const std::vector<Screen>& screens, QPointF pointer);
};

} // namespace kestrane::ui

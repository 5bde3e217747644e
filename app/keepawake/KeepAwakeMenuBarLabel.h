#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

namespace kestrane::ui {

class KeepAwakeController;

// What the tray shows of keep-awake: a gauge without a session, a cup during one, and the cup with
// the time left for a session with an end while the settings ask for it.
class KeepAwakeMenuBarLabel {
public:
    struct Content {
        QString symbol;
        // The "h:mm" left; empty when none is shown.
        QString time;
        // Empty where the label has none of its own.
        QString accessibilityLabel;
        bool operator==(const Content&) const = default;
    };

    static Content content(const KeepAwakeController& controller);
    // The cup and the time in one image, at the scale given (device pixels per point), drawn in
    // `color`; never null.
    static QImage image(const QString& time, qreal scale, const QColor& color);
    static QIcon icon(const Content& content, const QColor& color);
};

} // namespace kestrane::ui

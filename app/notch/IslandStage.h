#pragma once

#include "app/notch/IslandPresentation.h"

#include <QObject>
#include <QSizeF>
#include <QVariant>
#include <optional>

namespace kestrane::ui {

// The island's geometry as the panel animates it and the views draw it: the bare notch, the size
// drawn now and the size it heads for, the shape's flare and corner, which presentation's content
// shows, and whether it is squashed or casts its shadow. Every field notifies only on a real
// change. Main thread only.
class IslandStage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QSizeF notch READ notch WRITE setNotch NOTIFY changed)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY changed)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY changed)
    Q_PROPERTY(double flare READ flare WRITE setFlare NOTIFY changed)
    Q_PROPERTY(double corner READ corner WRITE setCorner NOTIFY changed)
    Q_PROPERTY(QSizeF target READ target WRITE setTarget NOTIFY changed)
    // The presentation whose view shows; undefined for the bare notch.
    Q_PROPERTY(QVariant content READ contentValue NOTIFY changed)
    Q_PROPERTY(bool squashed READ squashed WRITE setSquashed NOTIFY changed)
    Q_PROPERTY(bool casts READ casts WRITE setCasts NOTIFY changed)
    Q_PROPERTY(bool isOffTarget READ isOffTarget NOTIFY changed)
    Q_PROPERTY(bool isSettled READ isSettled NOTIFY changed)

public:
    // Size, flare, corner and shadow of one presentation around a notch of this size.
    struct Shape {
        QSizeF size;
        double flare = 0;
        double corner = 8;
        bool casts = false;
    };
    static Shape shape(IslandPresentation::Case presentation, QSizeF notch, double openHeight);

    QSizeF notch() const { return notch_; }
    double width() const { return width_; }
    double height() const { return height_; }
    double flare() const { return flare_; }
    double corner() const { return corner_; }
    QSizeF target() const { return target_; }
    const std::optional<IslandPresentation>& content() const { return content_; }
    QVariant contentValue() const;
    bool squashed() const { return squashed_; }
    bool casts() const { return casts_; }
    bool isOffTarget() const { return width_ != target_.width() || height_ != target_.height(); }
    bool isSettled() const { return !isOffTarget() && flare_ == 0 && corner_ == 8 && !squashed_; }

    void setNotch(QSizeF value) { assign(notch_, value); }
    void setWidth(double value) { assign(width_, value); }
    void setHeight(double value) { assign(height_, value); }
    void setFlare(double value) { assign(flare_, value); }
    void setCorner(double value) { assign(corner_, value); }
    void setTarget(QSizeF value) { assign(target_, value); }
    void setContent(std::optional<IslandPresentation> value) { assign(content_, std::move(value)); }
    void setSquashed(bool value) { assign(squashed_, value); }
    void setCasts(bool value) { assign(casts_, value); }

    // Back to the bare notch of this size.
    void reset(QSizeF notch);
    // The drawn size reaches the target and the shape its resting form; content and shadow stay.
    void settle();

signals:
    void changed();

private:
    template <class T> void assign(T& field, T value) {
        if (field == value) return;
        field = std::move(value);
        emit changed();
    }

    QSizeF notch_{200, 32};
    double width_ = 200;
    double height_ = 32;
    double flare_ = 0;
    double corner_ = 8;
    QSizeF target_{200, 32};
    std::optional<IslandPresentation> content_;
    bool squashed_ = false;
    bool casts_ = false;
};

} // namespace kestrane::ui

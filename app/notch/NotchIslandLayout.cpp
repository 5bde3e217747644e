/*
 * Turns the free areas beside a screen's notch into the island's rectangles, and reports when the
 * screens change. The notch found here is what the frame functions start from: they widen it
 * sideways and downwards but keep its top edge, so the panel stays attached to the edge of the
 * screen. Apart from the screen observer, all of it is arithmetic without stored state.
 */
#include "app/notch/NotchIslandLayout.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace kestrane::ui {

namespace {

std::optional<QRectF> floating(const std::optional<QRect>& rect) {
    if (!rect) return std::nullopt;
    return QRectF(*rect);
}

double rowHeight(IslandOpenRow row) {
    switch (row) {
    case IslandOpenRow::keepAwake:
    case IslandOpenRow::scan:
    case IslandOpenRow::cleaning:
        return 76;
    case IslandOpenRow::trash:
        return 30;
    case IslandOpenRow::system:
        return 92;
    }
    return 0;
}

} // namespace

std::optional<QRectF> NotchIslandLayout::notch(const QRectF& screen, const std::optional<QRectF>& left,
                                               const std::optional<QRectF>& right) {
    if (!left || !right || left->isEmpty() || right->isEmpty()) return std::nullopt;
    // Only the widths of the areas count, not their positions: a screen 1512 wide with 656 on both
    // sides leaves a gap of 200, starting 656 from its left edge.
    const double gap = screen.width() - left->width() - right->width();
    const double height = std::max(left->height(), right->height());
    if (gap <= 0 || height <= 0) return std::nullopt;
    return QRectF(screen.left() + left->width(), screen.top(), gap, height);
}

std::optional<QRectF> NotchIslandLayout::notchOfAnyScreen(const std::vector<ScreenTopAreas>& screens) {
    for (const ScreenTopAreas& screen : screens)
        if (auto found = notch(QRectF(screen.frame), floating(screen.left), floating(screen.right)))
            return found;
    return std::nullopt;
}

bool NotchIslandLayout::screensHaveNotch(const std::vector<ScreenTopAreas>& screens) {
    return notchOfAnyScreen(screens).has_value();
}

// Each row brings its own gap of 8: a notch 32 high with a keepAwake and a trash row gives 32 + 14
// + 84 + 38 = 168.
double NotchIslandLayout::openHeight(const std::vector<IslandOpenRow>& rows, double notchHeight) {
    double height = notchHeight + 14;
    for (IslandOpenRow row : rows)
        height += 8 + rowHeight(row);
    return height;
}

QRectF NotchIslandLayout::expandedFrame(const QRectF& notch) {
    return {notch.center().x() - expandedWidth / 2, notch.top(), expandedWidth, expandedHeight};
}

QRectF NotchIslandLayout::restFrame(const QRectF& notch, bool glows) {
    if (!glows) return notch;
    return {notch.left() - glowMargin, notch.top(), notch.width() + 2 * glowMargin,
            notch.height() + glowMargin};
}

std::shared_ptr<void> NotchIslandLayout::watchScreens(std::function<void()> changed) {
    // The connections below have this object as their context, so they end when the caller drops
    // it. The lambdas capture it as a raw pointer, because a shared one would keep it alive
    // through its own connections.
    auto holder = std::make_shared<QObject>();
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) return holder;
    QObject* context = holder.get();
    const auto follow = [context, changed](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, context, [changed] { changed(); });
    };
    for (QScreen* screen : QGuiApplication::screens())
        follow(screen);
    QObject::connect(app, &QGuiApplication::screenAdded, context, [follow, changed](QScreen* screen) {
        follow(screen);
        changed();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, context, [changed] { changed(); });
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, context, [changed] { changed(); });
    return holder;
}

} // namespace kestrane::ui

#include "widgets/views/WidgetPanel.h"

#include "widgets/faces/WidgetFace.h"
#include "widgets/providers/WidgetArea.h"

#include <QDesktopServices>
#include <QUrl>
#include <algorithm>

namespace kestrane::widgets {

namespace {

// QTimer takes an int of milliseconds; a far date is reached in steps of at most a day.
int millisecondsUntil(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(date - now).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, 86400000));
}

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

const QString stateKey = QStringLiteral("state");
const QString textKey = QStringLiteral("text");

// The countdown's text when the face holds a running countdown, else an empty text.
QString countdownOf(const QVariantMap& face) {
    const QVariantMap state = face.value(stateKey).toMap();
    return state.value(QStringLiteral("countdown")).toBool() ? state.value(textKey).toString() : QString();
}

// The face as the views draw it apart from the countdown: what a tick of the countdown leaves alone.
QVariantMap withoutCountdown(QVariantMap face) {
    if (countdownOf(face).isEmpty()) return face;
    QVariantMap state = face.value(stateKey).toMap();
    state.remove(textKey);
    state.remove(QStringLiteral("texts"));
    face.insert(stateKey, state);
    face.remove(QStringLiteral("texts"));
    return face;
}

} // namespace

WidgetPanel::WidgetPanel(WidgetChoice choice, const nlohmann::json& information, QObject* parent)
    : QObject(parent), choice_(choice), parts_(this) {
    for (const auto area : {WidgetArea::vezodEdav, WidgetArea::keepAwake, WidgetArea::health})
        if (const auto url = areaUrl(area, information))
            links_.insert(fromUtf8(toString(area)), QString::fromStdString(*url));
    for (QTimer* timer : {&switch_, &tick_, &reload_})
        timer->setSingleShot(true);
    // The countdown turns over on the second; entries switch on their date.
    switch_.setTimerType(Qt::PreciseTimer);
    connect(&switch_, &QTimer::timeout, this, &WidgetPanel::show);
    connect(&tick_, &QTimer::timeout, this, &WidgetPanel::show);
    connect(&reload_, &QTimer::timeout, this, &WidgetPanel::scheduleReload);
}

QString WidgetPanel::kind() const {
    return fromUtf8(toString(choice_.kind));
}

QString WidgetPanel::family() const {
    return fromUtf8(toString(choice_.family));
}

void WidgetPanel::open(const QString& url) const {
    if (!url.isEmpty()) QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

void WidgetPanel::reload() {
    timeline_ = WidgetProviders::timeline(choice_.kind, Clock::now(), sources);
    show();
    if (timeline_.policy.kind == ReloadPolicy::Kind::after)
        scheduleReload();
    else
        reload_.stop();
}

void WidgetPanel::scheduleReload() {
    const auto now = Clock::now();
    // A timer may fire a little early, or a day's step short of a far date.
    if (now >= timeline_.policy.date) {
        reload();
        return;
    }
    reload_.start(std::max(1, millisecondsUntil(timeline_.policy.date, now)));
}

void WidgetPanel::show() {
    if (timeline_.entries.empty()) return;
    const auto now = Clock::now();
    // The latest entry whose date has come (the first one until then).
    std::size_t current = 0;
    for (std::size_t index = 1; index < timeline_.entries.size(); ++index)
        if (WidgetProviders::date(timeline_.entries[index]) <= now) current = index;
    const QVariantMap face = WidgetFace::of(choice_.kind, choice_.family, timeline_.entries[current], now);
    // A countdown's tick changes one text: the views redraw that text alone, not the whole face.
    const QVariantMap drawn = withoutCountdown(face);
    const bool drawnAnew = drawn != withoutCountdown(face_);
    const QString countdown = countdownOf(face);
    const bool counted = countdown != countdown_;
    face_ = face;
    countdown_ = countdown;
    if (drawnAnew) {
        // Only the parts that changed notify their bindings.
        for (auto part = drawn.cbegin(); part != drawn.cend(); ++part)
            if (parts_.value(part.key()) != part.value()) parts_.insert(part.key(), part.value());
        for (const QString& key : parts_.keys())
            if (!drawn.contains(key)) parts_.clear(key);
        emit faceChanged();
    }
    if (counted) emit countdownChanged();
    if (current + 1 < timeline_.entries.size())
        switch_.start(millisecondsUntil(WidgetProviders::date(timeline_.entries[current + 1]), now));
    else
        switch_.stop();
    // Countdowns and relative dates turn over on whole seconds or minutes of the clock.
    const QString tick = face_.value(QStringLiteral("tick")).toString();
    tick_.setTimerType(tick == QLatin1String("second") ? Qt::PreciseTimer : Qt::CoarseTimer);
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    if (tick == QLatin1String("second"))
        tick_.start(int(1000 - sinceEpoch % 1000) + 2);
    else if (tick == QLatin1String("minute"))
        tick_.start(int(60000 - sinceEpoch % 60000) + 2);
    else
        tick_.stop();
}

} // namespace kestrane::widgets

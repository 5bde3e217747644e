#include "app/notch/IslandSources.h"

#include "app/cleanup/CleanupModel.h"
#include "app/keepawake/KeepAwakeController.h"
#include "app/kit/Palette.h"
#include "app/notch/IslandPalette.h"
#include "app/notch/IslandSystemValues.h"
#include "app/notch/IslandWarnings.h"
#include "app/platform/DesktopContrast.h"

#include <QVariantMap>
#include <algorithm>

namespace kestrane::ui {

namespace {

bool holds(const std::vector<AppArea>& areas, AppArea area) {
    return std::find(areas.begin(), areas.end(), area) != areas.end();
}

double secondsOf(KeepAwake::Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

std::vector<QColor> scanColors() {
    std::vector<QColor> colors;
    for (const QVariant& color : IslandPalette::scan())
        colors.push_back(color.value<QColor>());
    return colors;
}

QString edgeKindName(IslandEdgeSegment::Kind kind) {
    switch (kind) {
    case IslandEdgeSegment::Kind::keepAwake:
        return QStringLiteral("keepAwake");
    case IslandEdgeSegment::Kind::scan:
        return QStringLiteral("scan");
    case IslandEdgeSegment::Kind::cleaning:
        return QStringLiteral("cleaning");
    case IslandEdgeSegment::Kind::warning:
        return QStringLiteral("warning");
    }
    return {};
}

QString rowName(IslandOpenRow row) {
    switch (row) {
    case IslandOpenRow::keepAwake:
        return QStringLiteral("keepAwake");
    case IslandOpenRow::scan:
        return QStringLiteral("scan");
    case IslandOpenRow::cleaning:
        return QStringLiteral("cleaning");
    case IslandOpenRow::trash:
        return QStringLiteral("trash");
    case IslandOpenRow::system:
        return QStringLiteral("system");
    }
    return {};
}

QString areaName(AppArea area) {
    const std::string_view raw = toString(area);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

} // namespace

namespace IslandEdge {

std::optional<std::pair<double, double>> keepAwake(const std::optional<KeepAwake::Session>& session,
                                                   KeepAwake::Date now) {
    if (!session) return std::nullopt;
    if (const auto* until = std::get_if<KeepAwake::Until>(&session->kind)) {
        const double total = secondsOf(until->end) - secondsOf(session->started);
        const double share =
            total <= 0 ? 0.0 : std::clamp((secondsOf(until->end) - secondsOf(now)) / total, 0.0, 1.0);
        return std::pair(share, secondsOf(until->end));
    }
    return std::pair(1.0, -secondsOf(session->started));
}

std::optional<double> keepAwakeShare(const std::optional<KeepAwake::Session>& session, KeepAwake::Date now) {
    const auto value = keepAwake(session, now);
    if (!value) return std::nullopt;
    return value->first;
}

} // namespace IslandEdge

IslandSources::IslandSources(KeepAwakeController& keepAwake, NotchIslandApp& app, AppSettings& settings,
                             IslandSystemValues& system, IslandWarnings& warnings, QObject* parent)
    : QObject(parent), contrast([] { return DesktopContrast::isIncreased(); }), keepAwake_(keepAwake),
      app_(app), settings_(settings), system_(system), warnings_(warnings) {}

QObject* IslandSources::systemObject() const {
    return &system_;
}

QObject* IslandSources::warningsObject() const {
    return &warnings_;
}

std::vector<IslandOpenRow> IslandSources::openRows() const {
    std::vector<IslandOpenRow> rows;
    if (keepAwake_.isActive()) rows.push_back(IslandOpenRow::keepAwake);
    const IslandRunReading run = app_.read();
    if (run.progress)
        rows.push_back(IslandOpenRow::scan);
    else if (run.junk != nullptr && run.junk->isActing())
        rows.push_back(IslandOpenRow::cleaning);
    if (warnings_.active().contains(IslandWarning::fullTrash)) rows.push_back(IslandOpenRow::trash);
    rows.push_back(IslandOpenRow::system);
    return rows;
}

std::vector<IslandEdgeSegment> IslandSources::edges() const {
    std::vector<IslandEdgeSegment> segments;
    using Kind = IslandEdgeSegment::Kind;
    if (const auto value = IslandEdge::keepAwake(keepAwake_.session(), keepAwake_.now()))
        segments.push_back({Kind::keepAwake,
                            std::max(value->first, 0.03),
                            {IslandPalette::amber(), Palette::warningColor()},
                            value->second});
    const IslandRunReading run = app_.read();
    if (run.progress)
        segments.push_back({Kind::scan, std::max(*run.progress, 0.04), scanColors(), 0});
    else if (run.junk != nullptr && run.junk->isActing())
        segments.push_back({Kind::cleaning, 1, scanColors(), 1});
    if (segments.empty() && !warnings_.unseen().empty()) {
        QColor faded = IslandPalette::red();
        faded.setAlphaF(0.7f);
        segments.push_back({Kind::warning, 1, {IslandPalette::red(), faded}, 1});
    }
    return segments;
}

std::optional<AppArea> IslandSources::scanStep() const {
    const IslandRunReading run = app_.read();
    if (run.running.empty()) return std::nullopt;
    return run.running.front();
}

std::vector<IslandScanArea> IslandSources::scanAreas() const {
    std::vector<IslandScanArea> areas;
    const IslandRunReading run = app_.read();
    if (run.running.empty()) return areas;
    for (AppArea area : run.areas) {
        const auto state = holds(run.completed, area) ? IslandScanArea::State::done
                           : holds(run.running, area) ? IslandScanArea::State::running
                                                      : IslandScanArea::State::waiting;
        areas.push_back({area, state});
    }
    return areas;
}

std::optional<std::int64_t> IslandSources::junkFound() const {
    const IslandRunReading run = app_.read();
    if (run.junk == nullptr || !holds(run.completed, AppArea::systemJunk)) return std::nullopt;
    return run.junk->vezodEdavSelectedSize();
}

void IslandSources::show(const QString& area) {
    if (const auto known = appAreaFromString(area.toStdString())) showArea(*known);
}

QString IslandSources::stepText(const QString& area) const {
    const auto known = appAreaFromString(area.toStdString());
    return known ? app_.stepText(*known) : QString();
}

QStringList IslandSources::openRowNames() const {
    QStringList names;
    for (IslandOpenRow row : openRows())
        names.push_back(rowName(row));
    return names;
}

QVariantList IslandSources::edgeList() const {
    QVariantList list;
    for (const IslandEdgeSegment& segment : edges()) {
        QVariantList colors;
        for (const QColor& color : segment.colors)
            colors.push_back(color);
        list.push_back(QVariantMap{{QStringLiteral("kind"), edgeKindName(segment.kind)},
                                   {QStringLiteral("share"), segment.share},
                                   {QStringLiteral("colors"), colors},
                                   {QStringLiteral("spring"), segment.spring}});
    }
    return list;
}

QString IslandSources::scanStepName() const {
    const auto step = scanStep();
    return step ? areaName(*step) : QString();
}

QVariantList IslandSources::scanAreaList() const {
    static const QString states[] = {QStringLiteral("waiting"), QStringLiteral("running"),
                                     QStringLiteral("done")};
    QVariantList list;
    for (const IslandScanArea& entry : scanAreas())
        list.push_back(QVariantMap{{QStringLiteral("area"), areaName(entry.area)},
                                   {QStringLiteral("state"), states[static_cast<int>(entry.state)]}});
    return list;
}

QVariant IslandSources::junkFoundValue() const {
    const auto found = junkFound();
    return found ? QVariant::fromValue<qint64>(*found) : QVariant();
}

QVariant IslandSources::scanProgressValue() const {
    const auto progress = app_.read().progress;
    return progress ? QVariant(*progress) : QVariant();
}

QVariant IslandSources::keepAwakeShareValue() const {
    const auto share = IslandEdge::keepAwakeShare(keepAwake_.session(), keepAwake_.now());
    return share ? QVariant(*share) : QVariant();
}

} // namespace kestrane::ui

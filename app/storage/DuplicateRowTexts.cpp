#include "app/storage/DuplicateRowTexts.h"

#include "app/kit/LocaleDates.h"

#include <QDate>
#include <QDateTime>
#include <chrono>

namespace kestrane::ui {

const QString& DuplicateRowTexts::folder(const std::filesystem::path& path) {
    auto [at, added] = folders_.try_emplace(path.native());
    if (added) at->second = QString::fromStdString(places_.displayPath(path));
    return at->second;
}

QString DuplicateRowTexts::date(const std::optional<ScanItem::Date>& date) {
    if (!date) return {};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count();
    // The local day changes only on a whole second, and finding it takes the time zone's lock,
    // so copies made in the same second share the lookup.
    auto [second, added] = seconds_.try_emplace(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    if (!added) return second->second;
    const QDate day = QDateTime::fromMSecsSinceEpoch(ms).date();
    auto [text, made] = days_.try_emplace(day.toJulianDay());
    if (made) text->second = LocaleDates::day(day, locale_);
    return second->second = text->second;
}

} // namespace kestrane::ui

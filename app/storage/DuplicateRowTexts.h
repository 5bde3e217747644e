#pragma once

#include "engine/cleanup/ScanPlaces.h"
#include "engine/foundation/ScanItem.h"

#include <QLocale>
#include <QString>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kestrane::ui {

// What the rows of one list share, made once for the list: a folder's display path settles links
// on the disk, and a day's text is a locale lookup that copies made together share.
class DuplicateRowTexts {
public:
    explicit DuplicateRowTexts(const ScanPlaces& places) : places_(places) {}

    const QString& folder(const std::filesystem::path& path);
    QString date(const std::optional<ScanItem::Date>& date);

private:
    const ScanPlaces& places_;
    std::map<std::string, QString> folders_;
    std::map<qint64, QString> days_;
    std::map<qint64, QString> seconds_;
    QLocale locale_;
};

} // namespace kestrane::ui

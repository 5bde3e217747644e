#pragma once

#include <QString>
#include <QUrl>
#include <filesystem>
#include <string>

namespace kestrane::ui {

// The engine's UTF-8 text as the views' text.
inline QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// The path of a local file's URL, as the engine takes it.
inline std::filesystem::path pathOf(const QUrl& url) {
    return std::filesystem::path(url.toLocalFile().toStdString());
}

} // namespace kestrane::ui

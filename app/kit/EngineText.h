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

// A running text in which a path from the home ("~/Library/Logs") never breaks after its "~/":
// the line breaking rules allow a break after any slash, and "~/" alone at a line's end reads as
// no path at all. A word joiner (U+2060) after each "~/" keeps it to the name that follows.
inline QString keptTogether(QString running) {
    return running.replace(QStringLiteral("~/"), QStringLiteral("~/\u2060"));
}

// The path of a local file's URL, as the engine takes it.
inline std::filesystem::path pathOf(const QUrl& url) {
    return std::filesystem::path(url.toLocalFile().toStdString());
}

} // namespace kestrane::ui

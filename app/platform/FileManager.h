#pragma once

#include <QStandardPaths>
#include <QString>
#include <QUrl>

namespace kestrane::ui {

// The desktop's file manager: shows items selected in their folder, or opens a folder.
namespace FileManager {

// org.freedesktop.FileManager1.ShowItems on the session bus; false when no file manager answers
// within a short wait (with none on the bus the answer is an immediate error).
bool showItems(const QUrl& url);
// The folder opened by the file manager (ShowFolders), else through the desktop's opener; false
// when neither is there to take it.
bool openFolder(const QUrl& folder);
// The Trash itself (trash:///, where its items can be put back, not the folder that holds them): by
// the file manager (ShowFolders), else by `gio open`; false when neither took it, and false at once
// where `gio info` cannot read trash:/// (no gvfs), since no file manager could show it then.
bool openTrash(const QString& gio = QStandardPaths::findExecutable(QStringLiteral("gio")));

} // namespace FileManager

} // namespace kestrane::ui

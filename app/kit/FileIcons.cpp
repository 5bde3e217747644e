#include "app/kit/FileIcons.h"

#include "app/platform/QtThreads.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>

namespace kestrane::ui {

namespace {

constexpr const char* folderIcon = "folder";
constexpr const char* documentIcon = "text-x-generic";

} // namespace

QStringList FileIcons::iconNames(const std::filesystem::path& item, bool isDirectory) {
    if (isDirectory) return {QString::fromLatin1(folderIcon)};
    // MatchExtension looks at the name only; every other mode reads the file.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(item.filename().string()),
                                                           QMimeDatabase::MatchExtension);
    QStringList names;
    for (const QString& name : {type.iconName(), type.genericIconName(), QString::fromLatin1(documentIcon)})
        if (!name.isEmpty() && !names.contains(name)) names.append(name);
    return names;
}

QString FileIcons::source(const std::filesystem::path& item, bool isDirectory, bool generic) {
    const QStringList names = generic
                                  ? QStringList{QString::fromLatin1(isDirectory ? folderIcon : documentIcon)}
                                  : iconNames(item, isDirectory);
    return QStringLiteral("image://") + QString::fromLatin1(providerName) + QLatin1Char('/') +
           names.join(QLatin1Char('/'));
}

QImage FileIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const QSize wanted = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(32, 32);
    const QStringList names = id.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const bool folder = !names.isEmpty() && names.front().startsWith(QLatin1String(folderIcon));
    QIcon icon;
    // Theme icons and pixmaps belong to the GUI thread: an image asked for asynchronously comes
    // from Qt Quick's reader thread, where looking up the theme crashes. Such a request gets the
    // plain shape; the views ask for these icons synchronously.
    const bool guiThread = QtThreads::onGuiThread();
    for (const QString& name : guiThread ? names : QStringList{}) {
        icon = QIcon::fromTheme(name);
        if (!icon.isNull()) break;
    }
    if (guiThread && icon.isNull())
        icon = QIcon::fromTheme(QString::fromLatin1(folder ? folderIcon : documentIcon));
    if (!icon.isNull()) {
        // Qt Quick asks in device pixels (the item's size times the screen's ratio): the theme's
        // picture for that many pixels, not for that many points at the application's ratio.
        const QPixmap pixmap = icon.pixmap(wanted, 1.0);
        if (!pixmap.isNull()) {
            if (size) *size = pixmap.size();
            return pixmap.toImage();
        }
    }
    // No icon theme: a plain folder or sheet shape.
    if (size) *size = wanted;
    QImage image(wanted, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF area(wanted.width() * 0.1, wanted.height() * 0.15, wanted.width() * 0.8,
                      wanted.height() * 0.7);
    if (folder) {
        painter.setBrush(QColor(0x6c, 0x9c, 0xe8));
        painter.drawRoundedRect(area, 2, 2);
    } else {
        painter.setBrush(QColor(0xd8, 0xd8, 0xe0));
        painter.drawRoundedRect(QRectF(wanted.width() * 0.2, wanted.height() * 0.08, wanted.width() * 0.6,
                                       wanted.height() * 0.84),
                                2, 2);
    }
    painter.end();
    return image;
}

} // namespace kestrane::ui

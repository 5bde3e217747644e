#pragma once

#include <QQuickImageProvider>
#include <QString>
#include <QStringList>
#include <filesystem>

namespace kestrane::ui {

// Icons of files and folders for the views, decided by the name alone: the type comes from the
// extension in the desktop's type database and the picture from the icon theme. The file is never
// opened or examined, so a FIFO or a file on a hung mount cannot stall the GUI thread.
class FileIcons {
public:
    // The provider's name in image URLs ("image://fileicon/<icon name>").
    static constexpr const char* providerName = "fileicon";

    // The image URL for an item; `generic` asks for the plain folder or document icon.
    static QString source(const std::filesystem::path& item, bool isDirectory, bool generic = false);
    // The theme icon names for an item, by name only, most particular first: the type's own icon,
    // then the one of its family ("image-x-generic"), then the plain document. Themes draw only
    // some types, so the family's icon is what most files get.
    static QStringList iconNames(const std::filesystem::path& item, bool isDirectory);

    FileIcons() = delete;
};

// Draws the first theme icon of those named in the URL ("name/generic/…"), else the theme's
// generic icon of its kind, else a plain shape, so every request gets a picture. Images, not
// pixmaps: an image asked for asynchronously is made on Qt Quick's reader thread, where only
// QImage may be used; the theme is looked up on the GUI thread only (see requestImage).
class FileIconProvider : public QQuickImageProvider {
public:
    FileIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace kestrane::ui

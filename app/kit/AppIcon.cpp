#include "app/kit/AppIcon.h"

#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/UserHome.h"
#include "engine/startup/DesktopEntry.h"
#include "platform/UserFolders.h"

#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

namespace kestrane::ui {

namespace {

// A plain, readable picture file of sensible size, as a file URL; else empty. Icon themes link
// their sizes to one another, so a link may be followed where the file is looked up by name.
QString pictureUrl(const std::filesystem::path& file, bool followLinks = false) {
    const QFileInfo info(QString::fromStdString(file.string()));
    if ((!followLinks && info.isSymLink()) || !info.isFile() || info.size() > AppIcon::largestFile) return {};
    QImageReader reader(info.filePath());
    if (!reader.canRead()) return {};
    return QUrl::fromLocalFile(info.filePath()).toString();
}

// The picture an icon name stands for: the hicolor theme's largest bitmap first, then its scalable
// one, then the old pixmaps folder.
QString themedPicture(const std::string& name) {
    std::vector<std::filesystem::path> roots{UserHome::dataHome()};
    for (const auto& folder : UserFolders::dataFolders())
        roots.push_back(folder);
    for (const char* size : {"256x256", "128x128", "96x96", "64x64", "48x48", "scalable"}) {
        for (const auto& root : roots) {
            for (const char* extension : {".png", ".svg"}) {
                const auto file = root / "icons" / "hicolor" / size / "apps" / (name + extension);
                if (auto url = pictureUrl(file, true); !url.isEmpty()) return url;
            }
        }
    }
    for (const auto& root : roots) {
        for (const char* extension : {".png", ".svg", ".xpm"}) {
            if (auto url = pictureUrl(root / "pixmaps" / (name + extension), true); !url.isEmpty())
                return url;
        }
    }
    return {};
}

QString desktopPicture(const std::filesystem::path& entry) {
    const auto keys = DesktopEntry::read(entry);
    if (!keys) return {};
    const auto icon = keys->find("Icon");
    if (icon == keys->end() || icon->second.empty()) return {};
    if (icon->second.front() == '/') return pictureUrl(icon->second);
    // A name is looked up, never a path relative to somewhere.
    if (icon->second.find('/') != std::string::npos || icon->second.starts_with(".")) return {};
    return themedPicture(icon->second);
}

} // namespace

QString AppIcon::of(const std::filesystem::path& bundle) {
    if (bundle.empty()) return {};
    if (bundle.extension() == ".desktop") return desktopPicture(bundle);
    const auto named =
        PropertyListFile::string((bundle / "Contents" / "Info.plist").string(), "CFBundleIconFile");
    if (!named || named->empty()) return {};
    // A name, not a path: a bundle must not point the sheet at files outside its resources.
    if (named->find('/') != std::string::npos || *named == "." || *named == "..") return {};
    std::filesystem::path file = bundle / "Contents" / "Resources" / *named;
    if (!file.has_extension()) file += ".icns";
    // No links: the icon must be the bundle's own file.
    return pictureUrl(file);
}

} // namespace kestrane::ui

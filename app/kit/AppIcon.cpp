#include "app/kit/AppIcon.h"

#include "engine/foundation/PropertyListFile.h"

#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

namespace kestrane::ui {

QString AppIcon::of(const std::filesystem::path& bundle) {
    if (bundle.empty()) return {};
    const auto named =
        PropertyListFile::string((bundle / "Contents" / "Info.plist").string(), "CFBundleIconFile");
    if (!named || named->empty()) return {};
    // A name, not a path: a bundle must not point the sheet at files outside its resources.
    if (named->find('/') != std::string::npos || *named == "." || *named == "..") return {};
    std::filesystem::path file = bundle / "Contents" / "Resources" / *named;
    if (!file.has_extension()) file += ".icns";
    const QFileInfo info(QString::fromStdString(file.string()));
    // No links: the icon must be the bundle's own file.
    if (info.isSymLink() || !info.isFile() || info.size() > largestFile) return {};
    QImageReader reader(info.filePath());
    if (!reader.canRead()) return {};
    return QUrl::fromLocalFile(info.filePath()).toString();
}

} // namespace kestrane::ui

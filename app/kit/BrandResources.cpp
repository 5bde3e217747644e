#include "app/kit/BrandResources.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <system_error>

namespace kestrane::ui {

namespace {

std::optional<std::filesystem::path> brandFolder(const std::optional<std::filesystem::path>& resources) {
    if (!resources) return std::nullopt;
    const std::filesystem::path candidate = *resources / Brand::resourceFolder;
    std::error_code error;
    if (!std::filesystem::exists(candidate / Brand::fileName, error)) return std::nullopt;
    return candidate;
}

std::optional<Brand> decodedBrand(const std::filesystem::path& folder) {
    try {
        return Brand::read(folder.parent_path());
    } catch (const std::exception&) {
        // An unreadable or invalid brand file means an unbranded app, nothing to report.
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> loadableLogo(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / Brand::logoFileName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    QFile device(QString::fromStdString(file.string()));
    if (!device.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = device.readAll();
    // Well-formed XML with an <svg> root first: the renderer complains aloud about anything else.
    QXmlStreamReader xml(bytes);
    bool svgRoot = false;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && !svgRoot) {
            if (xml.name() != QStringLiteral("svg")) return std::nullopt;
            svgRoot = true;
        }
    }
    if (xml.hasError() || !svgRoot) return std::nullopt;
    // The views draw the file by its path; it only has to be an image.
    const QSvgRenderer renderer(bytes);
    if (!renderer.isValid()) return std::nullopt;
    return file;
}

} // namespace

BrandResources::Values BrandResources::load(const std::optional<std::filesystem::path>& resources) {
    Values values;
    values.folder = brandFolder(resources);
    if (!values.folder) return values;
    values.brand = decodedBrand(*values.folder);
    // The logo does not depend on the brand file decoding.
    values.logo = loadableLogo(*values.folder);
    return values;
}

const BrandResources::Values& BrandResources::current() {
    static const Values values = [] {
        if (QCoreApplication::instance() == nullptr) return Values{};
        const QString executable = QCoreApplication::applicationFilePath();
        if (executable.isEmpty()) return Values{};
        return load(Brand::findResources(std::filesystem::path(executable.toStdString())));
    }();
    return values;
}

} // namespace kestrane::ui

#include "app/kit/Theme.h"

#include "app/kit/Palette.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <set>

namespace kestrane::ui {

namespace {

// The languages of the translation files that ship with the app. The interface is written in
// German and has none yet, so it is German.
std::set<std::string> shippedTranslations() {
    return {};
}

} // namespace

Theme::Values Theme::make(const BrandResources::Values& resources, const std::optional<QString>& bundleName,
                          const QString& processName, const std::optional<std::string>& language) {
    Values values;
    values.brand = resources.brand;
    values.accent = Palette::softVioletColor();
    values.attention = Palette::warningColor();
    if (resources.logo) values.logo = QUrl::fromLocalFile(QString::fromStdString(resources.logo->string()));
    if (values.brand) {
        values.name = QString::fromStdString(values.brand->name);
        values.tagline =
            QString::fromStdString(Brand::LocalizedText::sentenceLines(values.brand->tagline.text(language)));
    } else if (bundleName && !bundleName->isEmpty()) {
        values.name = *bundleName;
    } else {
        values.name = processName;
    }
    return values;
}

const Theme::Values& Theme::current() {
    static const Values values = [] {
        std::optional<QString> bundleName;
        QString processName;
        if (QCoreApplication::instance() != nullptr) {
            // Qt names an app after its executable unless it names itself; only a chosen name counts.
            processName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
            if (QCoreApplication::applicationName() != processName)
                bundleName = QCoreApplication::applicationName();
        }
        return make(BrandResources::current(), bundleName, processName, appLanguage());
    }();
    return values;
}

std::optional<std::string> Theme::appLanguage() {
    return Brand::LocalizedText::appLanguage(shippedTranslations(), Brand::LocalizedText::userLanguages());
}

Theme::Theme(QObject* parent) : Theme(current(), parent) {}

Theme::Theme(Values values, QObject* parent) : QObject(parent), values_(std::move(values)) {}

QStringList Theme::taglineLines() const {
    if (values_.tagline.isEmpty()) return {};
    return values_.tagline.split(QLatin1Char('\n'));
}

} // namespace kestrane::ui

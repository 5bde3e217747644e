#pragma once

#include "app/kit/BrandResources.h"
#include "engine/foundation/Brand.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace kestrane::ui {

// The brand theme: the product name to show, its tagline and logo, and the two colours screens use
// for emphasis (accent) and for warnings and problems (attention).
//
// In QML the singleton `Theme` is the app's theme. A view that reads it takes it through a
// `property QtObject theme: Theme` of its own, and hands its `theme` on to the kit views inside it,
// so a subtree can be given another theme by setting `theme` at its top (any object with these
// properties serves, e.g. a Theme made in C++ from other values).
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor attention READ attention CONSTANT)
    // The logo file's URL; empty when there is no logo.
    Q_PROPERTY(QUrl logo READ logo CONSTANT)
    Q_PROPERTY(bool hasLogo READ hasLogo CONSTANT)
    Q_PROPERTY(bool hasBrand READ hasBrand CONSTANT)
    // The tagline in the interface language, one sentence per line; empty without a brand.
    Q_PROPERTY(QString tagline READ tagline CONSTANT)
    Q_PROPERTY(QStringList taglineLines READ taglineLines CONSTANT)

public:
    struct Values {
        std::optional<Brand> brand;
        QString name;
        QColor accent;
        QColor attention;
        QUrl logo;
        // The tagline as shown (interface language, falling back to English; sentence lines).
        QString tagline;
    };

    // The theme of a brand folder's values. `bundleName` is the name the app gives itself (none when
    // it gives none); `processName` is the last resort. `language` is the interface language.
    static Values make(const BrandResources::Values& resources, const std::optional<QString>& bundleName,
                       const QString& processName, const std::optional<std::string>& language);
    // The app's theme, built on first use from the app's brand resources and kept for the process.
    static const Values& current();
    // The language the interface runs in.
    static std::optional<std::string> appLanguage();

    // An object of the app's current theme (what QML gets as the singleton).
    explicit Theme(QObject* parent = nullptr);
    explicit Theme(Values values, QObject* parent = nullptr);

    const std::optional<Brand>& brand() const { return values_.brand; }
    QString name() const { return values_.name; }
    QColor accent() const { return values_.accent; }
    QColor attention() const { return values_.attention; }
    QUrl logo() const { return values_.logo; }
    bool hasLogo() const { return !values_.logo.isEmpty(); }
    bool hasBrand() const { return values_.brand.has_value(); }
    QString tagline() const { return values_.tagline; }
    QStringList taglineLines() const;

private:
    Values values_;
};

} // namespace kestrane::ui

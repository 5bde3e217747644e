/*
 * Settles which icon theme Qt draws from, judging a theme by whether it yields a folder icon. If
 * Qt's own choice fails that test, the theme name is read through gsettings, checked as a folder
 * name and put ahead of the default, and the first installed theme that passes stays set. The
 * read-ahead makes the same test first, so gsettings is asked early just where its answer will be
 * wanted.
 */
#include "app/platform/DesktopIcons.h"

#include "app/platform/GnomeSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <mutex>

namespace kestrane::ui {

namespace {

constexpr const char* folderIcon = "folder";
constexpr const char* defaultTheme = "Adwaita";
constexpr const char* iconThemeKey = "icon-theme";

bool isInstalled(const QString& theme) {
    for (const QString& folder : QIcon::themeSearchPaths())
        if (QFileInfo(QDir(folder).filePath(theme + QStringLiteral("/index.theme"))).isFile()) return true;
    return false;
}

} // namespace

std::optional<QString> DesktopIcons::gnomeIconTheme(const std::filesystem::path& gsettings,
                                                    std::chrono::duration<double> limit) {
    const auto value = GnomeSettings::interfaceValue(gsettings, iconThemeKey, limit);
    if (!value) return std::nullopt;
    // gsettings prints a string value in single quotes.
    std::string answer = *value;
    // The shortest answer let through is one letter in quotes, three characters; two quotes around
    // nothing stop here.
    if (answer.size() < 3 || answer.front() != '\'' || answer.back() != '\'') return std::nullopt;
    answer = answer.substr(1, answer.size() - 2);
    // The name is a folder below the icon paths: nothing that could leave them or hide as a dot file.
    if (answer.empty() || answer.front() == '.' || answer.find_first_of("/\\'\"\n\r\t") != std::string::npos)
        return std::nullopt;
    return QString::fromStdString(answer);
}

QStringList DesktopIcons::candidateThemes(const std::optional<QString>& named) {
    QStringList themes;
    if (named) themes.append(*named);
    // When GNOME names the default itself, the list holds that one entry.
    if (!themes.contains(QString::fromLatin1(defaultTheme))) themes.append(QString::fromLatin1(defaultTheme));
    return themes;
}

void DesktopIcons::useDesktopTheme() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (QIcon::hasThemeIcon(QString::fromLatin1(folderIcon))) return;
        const QString before = QIcon::themeName();
        for (const QString& theme :
             candidateThemes(gnomeIconTheme(GnomeSettings::tool, GnomeSettings::answerLimit))) {
            if (!isInstalled(theme)) continue;
            QIcon::setThemeName(theme);
            // The test looks in the theme now set, so the switch has to come first.
            if (QIcon::hasThemeIcon(QString::fromLatin1(folderIcon))) return;
        }
        // No candidate passed: without this the last one tried would stay set.
        QIcon::setThemeName(before);
    });
}

void DesktopIcons::readAhead() {
    if (!QIcon::hasThemeIcon(QString::fromLatin1(folderIcon)))
        GnomeSettings::readAhead(GnomeSettings::tool, iconThemeKey, GnomeSettings::answerLimit);
}

} // namespace kestrane::ui

// Every QML module the app's views load at run time, also through the toolkit's own views (the
// folder dialog's list, the styles' parts), is on the machine and comes from a package the install
// script installs: a module that is missing shows as a dead button only when it is first needed.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

// The modules a QML file imports by name (a quoted folder import is the file's own module).
QStringList importsOf(const QString& file) {
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly)) return {};
    static const QRegularExpression import(QStringLiteral(R"(^\s*import\s+([A-Za-z_][\w.]*))"),
                                           QRegularExpression::MultilineOption);
    QStringList modules;
    for (const auto& match : import.globalMatch(QString::fromUtf8(source.readAll())))
        modules.append(match.captured(1));
    return modules;
}

// What a module makes the engine load: the QML type files and imports its qmldir names, and its
// implementation modules (a "…impl" folder inside it), which its plugin loads without an import.
struct ModuleParts {
    QStringList files;
    QStringList imports;
};

ModuleParts partsOf(const QString& module, const QString& folder) {
    QFile qmldir(folder + QStringLiteral("/qmldir"));
    ModuleParts parts;
    if (!qmldir.open(QIODevice::ReadOnly)) return parts;
    for (const QString& inner : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (inner.endsWith(QLatin1String("impl")) &&
            QFileInfo::exists(folder + '/' + inner + QStringLiteral("/qmldir")))
            parts.imports.append(module + '.' + inner);
    QTextStream lines(&qmldir);
    while (!lines.atEnd()) {
        const QStringList words = lines.readLine().simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() >= 2 && words[0] == QLatin1String("import")) parts.imports.append(words[1]);
        if (words.size() >= 2 && words.back().endsWith(QLatin1String(".qml")))
            parts.files.append(folder + QLatin1Char('/') + words.back());
    }
    return parts;
}

// The installed folder of a module, empty when no import path holds it.
QString folderOf(const QString& module) {
    const QString relative = QString(module).replace(QLatin1Char('.'), QLatin1Char('/'));
    if (module.startsWith(QLatin1String("Kestrane."))) return QStringLiteral(":/qt/qml/") + relative;
    const QString folder = QLibraryInfo::path(QLibraryInfo::QmlImportsPath) + QLatin1Char('/') + relative;
    return QFileInfo::exists(folder + QStringLiteral("/qmldir")) ? folder : QString();
}

// The packages the install script names.
QSet<QString> scriptPackages() {
    QFile script(QStringLiteral(KESTRANE_SOURCE_DIR "/scripts/install-deps.sh"));
    if (!script.open(QIODevice::ReadOnly)) return {};
    QSet<QString> packages;
    for (const QString& word : QString::fromUtf8(script.readAll())
                                   .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        packages.insert(word);
    return packages;
}

TEST(QmlModules, EveryModuleTheViewsLoadIsInstalledByTheInstallScript) {
    QStringList files;
    for (QDirIterator it(QStringLiteral(":/qt/qml/Kestrane"), {QStringLiteral("*.qml")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        files.append(it.next());
    ASSERT_FALSE(files.isEmpty()) << "the views are not in the resources";

    QSet<QString> seenModules;
    QSet<QString> seenFiles;
    QStringList missing;
    QStringList systemModules;
    QStringList pending;
    const auto take = [&](const QString& module) {
        if (!seenModules.contains(module)) {
            seenModules.insert(module);
            pending.append(module);
        }
    };
    for (;;) {
        while (!files.isEmpty()) {
            const QString file = files.takeFirst();
            if (seenFiles.contains(file)) continue;
            seenFiles.insert(file);
            for (const QString& module : importsOf(file))
                take(module);
        }
        if (pending.isEmpty()) break;
        const QString module = pending.takeFirst();
        const QString folder = folderOf(module);
        if (folder.isEmpty()) {
            missing.append(module);
            continue;
        }
        if (!folder.startsWith(QLatin1Char(':'))) systemModules.append(folder + QStringLiteral("/qmldir"));
        const ModuleParts parts = partsOf(module, folder);
        files.append(parts.files);
        for (const QString& imported : parts.imports)
            take(imported);
    }
    EXPECT_TRUE(missing.isEmpty()) << "not installed: " << missing.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(seenModules.contains(QStringLiteral("Qt.labs.folderlistmodel")))
        << "the kit's folder chooser's module was not followed";

    // Each module's package, as dpkg knows it, is one the script installs.
    QProcess owners;
    owners.start(QStringLiteral("dpkg-query"), QStringList{QStringLiteral("-S")} + systemModules);
    ASSERT_TRUE(owners.waitForFinished(60000));
    const QSet<QString> packages = scriptPackages();
    ASSERT_FALSE(packages.isEmpty());
    for (const QString& line : QString::fromUtf8(owners.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon < 0) continue;
        for (QString package : line.left(colon).split(QStringLiteral(", "))) {
            package = package.section(QLatin1Char(':'), 0, 0);
            EXPECT_TRUE(packages.contains(package))
                << package.toStdString() << " (" << line.mid(colon + 2).toStdString()
                << ") is not in scripts/install-deps.sh";
        }
    }
    EXPECT_EQ(owners.exitCode(), 0) << "a module belongs to no package: "
                                    << owners.readAllStandardError().toStdString();
}

} // namespace
} // namespace kestrane::ui

#include "app/kit/QmlSetup.h"

#include "app/kit/FileIcons.h"
#include "app/kit/FilePreviews.h"
#include "app/platform/DesktopIcons.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlEngine>
#include <QTranslator>

namespace kestrane::ui {

namespace {

// The toolkit's own texts (the buttons and titles of its dialogs, a text field's menu) in German,
// like the rest of the app, whatever the desktop's language. Loaded once for the process.
void useGermanToolkitTexts() {
    static const bool loaded = [] {
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        for (const char* catalog : {"qtbase", "qtdeclarative"}) {
            auto* translator = new QTranslator(QCoreApplication::instance());
            if (translator->load(QLocale(QLocale::German), QString::fromLatin1(catalog), QStringLiteral("_"),
                                 folder))
                QCoreApplication::installTranslator(translator);
            else
                delete translator;
        }
        return true;
    }();
    (void)loaded;
}

} // namespace

void prepareQmlEngine(QQmlEngine& engine) {
    useGermanToolkitTexts();
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // File and folder pictures come from the desktop's icon theme.
    DesktopIcons::useDesktopTheme();
    engine.addImageProvider(QString::fromLatin1(FileIcons::providerName), new FileIconProvider);
    engine.addImageProvider(QString::fromLatin1(FilePreviews::providerName), new FilePreviews);
}

} // namespace kestrane::ui

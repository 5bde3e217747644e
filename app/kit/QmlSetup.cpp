#include "app/kit/QmlSetup.h"

#include "app/kit/FileIcons.h"
#include "app/kit/FilePreviews.h"
#include "app/platform/DesktopIcons.h"

#include <QQmlEngine>

namespace kestrane::ui {

void prepareQmlEngine(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // File and folder pictures come from the desktop's icon theme.
    DesktopIcons::useDesktopTheme();
    engine.addImageProvider(QString::fromLatin1(FileIcons::providerName), new FileIconProvider);
    engine.addImageProvider(QString::fromLatin1(FilePreviews::providerName), new FilePreviews);
}

} // namespace kestrane::ui

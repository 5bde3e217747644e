#include "app/kit/QmlSetup.h"

#include "app/kit/FileIcons.h"
#include "app/kit/FilePreviews.h"

#include <QQmlEngine>

namespace kestrane::ui {

void prepareQmlEngine(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QString::fromLatin1(FileIcons::providerName), new FileIconProvider);
    engine.addImageProvider(QString::fromLatin1(FilePreviews::providerName), new FilePreviews);
}

} // namespace kestrane::ui

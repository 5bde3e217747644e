#include "app/kit/QmlSetup.h"

#include <QQmlEngine>

namespace kestrane::ui {

void prepareQmlEngine(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

} // namespace kestrane::ui

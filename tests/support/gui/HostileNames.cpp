#include "tests/support/gui/HostileNames.h"

#include <QQuickItem>
#include <QTest>
#include <algorithm>

namespace kestrane::testing {

HostileNames::HostileNames()
    : server_([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{}; }) {}

QString HostileNames::markup() const {
    return QStringLiteral("<b>Fett</b><img src=\"%1\">App")
        .arg(QString::fromStdString(server_.url("/x.png")));
}

QString HostileNames::fileName() {
    return QStringLiteral("<b>Fett</b><img src=\"x.png\">App");
}

QString HostileNames::turning() {
    return QStringLiteral("\u202Etxt.exe.app");
}

QString HostileNames::twoLines() {
    return QStringLiteral("Erste\nZweite");
}

QString HostileNames::longest() {
    // "Ä" is two bytes: 127 of them and one "x" make 255.
    return QString(127, QChar(0x00C4)) + QLatin1Char('x');
}

QStringList HostileNames::all() const {
    return {markup(), turning(), twoLines(), longest()};
}

QStringList HostileNames::fileNames() {
    return {fileName(), turning(), twoLines(), longest()};
}

QStringList HostileNames::guessedTexts(QQuickItem* root) const {
    QStringList guessed;
    QStringList names = all();
    names.append(fileName());
    const auto visit = [&](const auto& self, QQuickItem* item) -> void {
        if (item->inherits("QQuickText")) {
            const QString text = item->property("text").toString();
            const bool shows = std::any_of(names.begin(), names.end(),
                                           [&](const QString& name) { return text.contains(name.left(12)); });
            // 0 is Text.PlainText.
            if (shows && item->property("textFormat").toInt() != 0)
                guessed.append(item->objectName() + QStringLiteral(": ") + text);
        }
        for (QQuickItem* child : item->childItems())
            self(self, child);
    };
    visit(visit, root);
    return guessed;
}

bool HostileNames::fetched() const {
    // A picture is asked for while the text is laid out, from the event loop.
    QTest::qWait(300);
    return server_.connections() > 0;
}

} // namespace kestrane::testing

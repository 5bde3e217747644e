/*
 * Supplies strings that break careless text display and inspects a QML item tree for how they are
 * shown. A test puts the names into a view, then walks the items below a root with guessedTexts or
 * shownAsWritten. The loopback server ties in through markup(), which puts the server's own
 * address into the picture, so fetched() can tell whether a text really loaded it.
 */
#include "tests/support/gui/HostileNames.h"

#include <QQuickItem>
#include <QTest>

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

// The default of 255 gives 127 letters of two bytes and one "x", 254 + 1 bytes, yet only 128
// UTF-16 units in the QString.
QString HostileNames::longest(int bytes) {
    // "Ä" is two bytes; an "x" makes up an odd count.
    return QString(bytes / 2, QChar(0x00C4)) + QString(bytes % 2, QLatin1Char('x'));
}

QStringList HostileNames::all() const {
    return {markup(), turning(), twoLines(), longest()};
}

QStringList HostileNames::fileNames() {
    return {fileName(), turning(), twoLines(), longest()};
}

QStringList HostileNames::guessedTexts(QQuickItem* root) const {
    QStringList guessed;
    // Both markups start alike; escaped, as a coloured sentence shows it, neither is found.
    const QString markupStart = fileName().left(12);
    // The lambda gets itself as an argument because it has no name to recurse by. Hidden items are
    // visited too, so a guessing text counts before it is ever shown.
    const auto visit = [&](const auto& self, QQuickItem* item) -> void {
        if (item->inherits("QQuickText")) {
            const QString text = item->property("text").toString();
            const bool shows = text.contains(markupStart);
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

QList<QQuickItem*> HostileNames::shownAsWritten(QQuickItem* root, const QString& text) {
    QList<QQuickItem*> found;
    const auto visit = [&](const auto& self, QQuickItem* item) -> void {
        // An item is visible only when its parents are, so a hidden one ends the walk of its whole
        // branch.
        if (!item->isVisible()) return;
        // 0 is Text.PlainText.
        if (item->inherits("QQuickText") && item->property("textFormat").toInt() == 0 &&
            item->property("text").toString() == text)
            found.append(item);
        for (QQuickItem* child : item->childItems())
            self(self, child);
    };
    visit(visit, root);
    return found;
}

bool HostileNames::fetched() const {
    // A picture is asked for while the text is laid out, from the event loop.
    QTest::qWait(300);
    return server_.connections() > 0;
}

} // namespace kestrane::testing

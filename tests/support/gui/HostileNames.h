#pragma once

#include "tests/support/LoopbackHttpServer.h"

#include <QString>
#include <QStringList>

class QQuickItem;

namespace kestrane::testing {

// Names as a stranger chooses them (an app's own Info.plist, a file's name, a network's name):
// markup that a guessing text draws bold or fetches a picture for, a right-to-left override, a line
// break and the longest name a file system allows. The picture's address is a loopback server of
// the test's own, so a fetch is seen, not sent anywhere.
class HostileNames {
public:
    HostileNames();

    // "<b>Fett</b><img src=\"http://127.0.0.1:PORT/x.png\">App"
    QString markup() const;
    // The same markup as a file's name can hold it: no "/", so its picture is a relative one.
    static QString fileName();
    // An app whose name turns the rest of its path around: "\u202Etxt.exe.app".
    static QString turning();
    static QString twoLines();
    // `bytes` bytes of UTF-8, by default the longest name a file system allows (an app's bundle
    // name, which ends in ".app", holds 251 at the most).
    static QString longest(int bytes = 255);
    QStringList all() const;
    static QStringList fileNames();

    // The texts below `root` (open popups included) that show one of the names holding markup and
    // guess its format, each described by its object name and text; empty when every such text is
    // plain.
    QStringList guessedTexts(QQuickItem* root) const;
    // The visible plain texts below `root` that read `text` to the letter.
    static QList<QQuickItem*> shownAsWritten(QQuickItem* root, const QString& text);
    // Whether the app asked the loopback server for anything, after giving it a moment to.
    bool fetched() const;

private:
    LoopbackHttpServer server_;
};

} // namespace kestrane::testing

#include "tests/support/gui/AppQuit.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace kestrane::testing {

bool quitWithItsKeys(QProcess& app) {
    const auto pressOnEachWindow = [&app] {
        QProcess search;
        search.start(QStringLiteral("/usr/bin/xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                      QString::number(app.processId())});
        search.waitForFinished(5000);
        for (const QByteArray& window : search.readAllStandardOutput().split('\n'))
            if (!window.trimmed().isEmpty())
                QProcess::execute(QStringLiteral("/usr/bin/xdotool"),
                                  {QStringLiteral("windowfocus"), QString::fromLatin1(window.trimmed()),
                                   QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                                   QStringLiteral("ctrl+q")});
    };
    // On a machine that runs many tests at once, the focus can move between the focus request and
    // the key press, and the press then goes elsewhere: the keys are pressed again, three times at
    // most, while the app is still running.
    bool quit = false;
    for (int round = 0; round < 3 && !quit; ++round) {
        pressOnEachWindow();
        quit = app.waitForFinished(20000);
    }
    if (!quit) {
        app.terminate();
        if (!app.waitForFinished(20000)) {
            app.kill();
            app.waitForFinished();
        }
    }
    return quit;
}

void expectCleanViews(QProcess& app) {
    const QString errors = QString::fromUtf8(app.readAllStandardError());
    EXPECT_FALSE(errors.contains(QStringLiteral("qrc:/"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("TypeError"))) << errors.toStdString();
}

} // namespace kestrane::testing

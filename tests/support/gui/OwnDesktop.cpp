#include "tests/support/gui/OwnDesktop.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>

namespace kestrane::testing {

OwnDesktop::OwnDesktop(const QString& size) {
    server_.start(QStringLiteral("/usr/bin/Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), size + QStringLiteral("x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp")});
    if (!server_.waitForStarted(10000)) return;
    QByteArray number;
    while (!number.contains('\n') && server_.waitForReadyRead(30000))
        number += server_.readAllStandardOutput();
    if (number.trimmed().isEmpty()) return;
    display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    qputenv("DISPLAY", display_.toLatin1());
    manager_.start(QStringLiteral("/usr/bin/openbox"), {});
    if (!manager_.waitForStarted(10000)) return;
    // Managed once the window manager names itself; each question is a program run to its end.
    const QDeadlineTimer deadline(90000);
    while (!deadline.hasExpired()) {
        manager = run(QStringLiteral("/usr/bin/wmctrl"), {QStringLiteral("-m")});
        if (manager.contains(QStringLiteral("Name"))) {
            managed_ = true;
            return;
        }
        QThread::msleep(50);
    }
}

OwnDesktop::~OwnDesktop() {
    for (QProcess* process : {&manager_, &server_}) {
        process->terminate();
        process->waitForFinished(10000);
    }
}

QString OwnDesktop::run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QRect OwnDesktop::frameOf(const QString& name) {
    const QString info = run(QStringLiteral("/usr/bin/xwininfo"), {QStringLiteral("-name"), name});
    if (!info.contains(QStringLiteral("IsViewable"))) return {};
    const auto field = [&](const char* label) {
        const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"));
        return pattern.match(info).captured(1).toInt();
    };
    return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
}

} // namespace kestrane::testing

#pragma once

// The desktop portal's file chooser stood in for on a private session bus
// (tests/fixtures/file_chooser_standin.py): what it was asked, and the answer the test gives.
#include "tests/support/PrivateBus.h"
#include "tests/support/StandinProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <string>

namespace kestrane::testing {

class FileChooserStandin {
public:
    // `version`: the version of the file chooser it names.
    explicit FileChooserStandin(unsigned version = 4)
        : process_("/usr/bin/python3 " + std::string(KESTRANE_SOURCE_DIR) +
                   "/tests/fixtures/file_chooser_standin.py '" + bus_.address() + "' " +
                   std::to_string(version)),
          unique_(process_.firstLine()) {}

    QString busAddress() const { return QString::fromStdString(bus_.address()); }
    // Whether it owns the portal's name.
    bool started() const { return !unique_.empty(); }
    // What it was asked, in order: {"method", "parent", "title", "options"}, or a request's Close
    // {"method": "Close", "handle"}.
    QList<QJsonObject> calls() const {
        QList<QJsonObject> calls;
        const QString lines = QString::fromStdString(control("'\\n'.join(standin.Calls({}))"));
        for (const QString& line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            calls << QJsonDocument::fromJson(line.toUtf8()).object();
        return calls;
    }
    // The last request's Response: code 0 with the chosen URIs, 1 for cancelled.
    void respond(unsigned code, const QStringList& uris = {}) const {
        std::string list;
        for (const QString& uri : uris)
            list += "'" + uri.toStdString() + "', ";
        control("standin.Respond(" + std::to_string(code) + ", [" + list + "], {})");
    }

private:
    // What an expression over its control object (`standin`) prints; `{}` in it stands for the
    // control's interface argument.
    std::string control(std::string expression) const {
        expression.replace(expression.find("{}"), 2, "dbus_interface='org.example.Standin'");
        return ask(bus_.address(),
                   "(lambda standin: " + expression + ")(bus.get_object('" + unique_ + "', '/standin'))");
    }

    PrivateBus bus_;
    StandinProcess process_;
    std::string unique_;
};

} // namespace kestrane::testing

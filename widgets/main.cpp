// The desktop widgets: the widgets the command line names (all four when none), each in a window of
// its own on the desktop, or with --dump a widget's timeline as JSON.
#include "shared/locale/GermanFormats.h"
#include "shared/suitefiles/JsonText.h"
#include "widgets/faces/WidgetDump.h"
#include "widgets/providers/WidgetArea.h"
#include "widgets/providers/WidgetChoice.h"
#include "widgets/views/WidgetHost.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Kestrane_WidgetPlugin)

namespace {

using namespace kestrane::widgets;

nlohmann::json information() {
    return readInformation(std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) /
                           "Info.json");
}

int usage() {
    std::fputs("Aufruf: KestraneWidget [ART[:GRÖSSE] …]\n"
               "       KestraneWidget --dump ART [--family GRÖSSE] [--now ISO-DATUM] [--preview]\n"
               "ART: FreeSpace, KeepAwake, MacState, MacOverview; GRÖSSE: small, medium, large\n",
               stderr);
    return 2;
}

// --dump KIND [--family F] [--now ISO] [--preview]
int dump(const std::vector<std::string>& arguments, int argc, char** argv) {
    std::optional<WidgetKind> kind;
    std::optional<WidgetFamily> family;
    auto now = std::chrono::system_clock::now();
    bool preview = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        const bool hasValue = index + 1 < arguments.size();
        if (argument == "--dump" && hasValue) {
            kind = kindFromString(arguments[++index]);
            if (!kind) return usage();
        } else if (argument == "--family" && hasValue) {
            family = familyFromString(arguments[++index]);
            if (!family) return usage();
        } else if (argument == "--now" && hasValue) {
            const auto date = kestrane::JsonText::parseIsoDate(arguments[++index]);
            if (!date) return usage();
            now = *date;
        } else if (argument == "--preview") {
            preview = true;
        } else {
            return usage();
        }
    }
    if (!kind) return usage();
    const auto& widget = describe(*kind);
    if (!family) family = widget.families.front();
    if (!widget.supports(*family)) return usage();
    QCoreApplication app(argc, argv);
    kestrane::GermanFormats::apply();
    std::cout << WidgetDump::of(*kind, *family, now, preview, WidgetServices(), information()).dump(2)
              << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == "--dump") return dump(arguments, argc, argv);
    const auto choices = WidgetChoice::list(arguments);
    if (!choices) return usage();

    // The widgets write nothing, not even the toolkit's and the graphics driver's shader caches.
    qputenv("QT_DISABLE_SHADER_DISK_CACHE", "1");
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    QGuiApplication app(argc, argv);
    // The faces' dates and times in German, as the app shows them.
    kestrane::GermanFormats::apply();
    QGuiApplication::setApplicationName(QStringLiteral("KestraneWidget"));
    QGuiApplication::setOrganizationDomain(QStringLiteral("kestrane.app"));
    QQmlEngine engine;
    WidgetHost host(engine, *choices, information());
    if (!host.show()) return 1;
    return QGuiApplication::exec();
}

/*
 * Turns the launch jobs and startup items of a removal into texts for its confirmation, with no
 * value when there is nothing to tell.
 */
#include "app/kit/CommandNotes.h"

#include "app/kit/IsolatedText.h"

#include <QCoreApplication>
#include <QStringList>

namespace kestrane::ui {

std::optional<QString> stopCommands(const std::vector<ShownStop>& stops) {
    // An empty string would still show the command box of a Confirmation, so no stops must give an
    // absent value.
    if (stops.empty()) return std::nullopt;
    QStringList commands;
    for (const ShownStop& stop : stops)
        commands.append(QString::fromStdString(stop.command));
    return commands.join(QLatin1Char('\n'));
}

std::optional<QString> launchItemStopNote(const std::vector<LaunchItem>& items) {
    if (items.empty()) return std::nullopt;
    QStringList labels;
    for (const LaunchItem& item : items)
        labels.append(QString::fromStdString(item.label));
    const QString joined = IsolatedText::joined(labels, QStringLiteral(", "));
    // Labels go in after translation, because the lookup needs the constant sentence with its %1.
    if (items.size() == 1)
        return QCoreApplication::translate(
                   "CommandNotes",
                   "Das Startobjekt %1 wird danach gestoppt, sofern launchd es aus dieser Datei ausführt.")
            .arg(joined);
    return QCoreApplication::translate(
               "CommandNotes",
               "Die Startobjekte %1 werden danach gestoppt, sofern launchd sie aus diesen Dateien ausführt.")
        .arg(joined);
}

} // namespace kestrane::ui

/*
 * Turns the action held in `value` into the texts of its confirmation: question, explanation,
 * command and whether it destroys something. Each method visits the variant with one lambda per
 * kind of action, so a new alternative has to be handled in all of them. Nothing is stored between
 * calls, so they may come in any order. For tasks, the command text goes through runOrder(), while
 * the message keeps the order of the list.
 */
#include "app/maintenance/PendingAction.h"

#include "app/kit/EngineText.h"
#include "app/kit/Overloaded.h"
#include "app/kit/Sentences.h"
#include "engine/privileged/AdminPrompt.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>
#include <algorithm>

namespace kestrane::ui {

namespace {

// The context is fixed to "PendingAction", so task titles and notes that arrive as runtime strings
// are looked up there as well.
QString tr(const char* text) {
    return QCoreApplication::translate("PendingAction", text);
}

// The sentence for the permanent tasks of a list of which at least one is permanent.
QString permanence(const std::vector<MaintenanceTask>& tasks) {
    // A single task is already named in the title's question, so the sentence does without its
    // name.
    if (tasks.size() < 2) return tr("Das lässt sich nicht rückgängig machen.");
    QStringList titles;
    for (const auto& task : tasks)
        if (task.isPermanent) titles << tr(task.title.c_str());
    // The sentence is German, and so is its list.
    return tr("Nicht rückgängig zu machen: ") + QLocale(QLocale::German).createSeparatedList(titles) +
           QLatin1Char('.');
}

// Gives an empty string when no task needs administrator rights. Otherwise only one or several
// matters: two such tasks among five select the wording for several.
QString adminNote(const std::vector<MaintenanceTask>& tasks, bool viaHelper) {
    const auto count =
        std::count_if(tasks.begin(), tasks.end(), [](const auto& task) { return task.needsAdmin; });
    if (count == 0) return {};
    // The string returned by note() lives until the end of this full expression, so the pointer
    // stays valid throughout the translation.
    return tr(AdminPrompt::note(count == 1 ? AdminPrompt::Count::one : AdminPrompt::Count::several, viaHelper)
                  .c_str());
}

} // namespace

std::vector<MaintenanceTask> PendingAction::runOrder(const std::vector<MaintenanceTask>& tasks) {
    std::vector<MaintenanceTask> ordered = tasks;
    // The partition must be stable to keep list order within both groups: with B and D needing
    // rights, A, B, C, D becomes B, D, A, C.
    std::stable_partition(ordered.begin(), ordered.end(), [](const auto& task) { return task.needsAdmin; });
    return ordered;
}

QString PendingAction::title() const {
    return std::visit(Overloaded{
                          [](const Tasks& a) {
                              if (a.tasks.size() == 1)
                                  return tr("%1 ausführen?").arg(tr(a.tasks.front().title.c_str()));
                              // Reached for every size but one, so an empty list asks about 0
                              // tasks.
                              return tr("%1 Wartungsaufgaben ausführen?").arg(a.tasks.size());
                          },
                          [](const Command& a) { return text(a.action.title) + QLatin1Char('?'); },
                          [](const EmptyTrash& a) { return text(a.action.title) + QLatin1Char('?'); },
                      },
                      value);
}

QString PendingAction::message(bool viaHelper) const {
    return std::visit(
        Overloaded{
            [viaHelper](const Tasks& a) {
                // permanence() may be called only when at least one task is permanent, which this
                // check establishes.
                const bool permanent = std::any_of(a.tasks.begin(), a.tasks.end(),
                                                   [](const auto& task) { return task.isPermanent; });
                // Without a permanent task the first part is an empty string, and adminNote() may
                // add another, so sentences() can receive empty entries.
                QStringList parts{permanent ? permanence(a.tasks) : QString()};
                for (const auto& task : a.tasks)
                    if (task.warning) parts << text(*task.warning);
                parts << adminNote(a.tasks, viaHelper);
                parts << (a.tasks.size() == 1
                              ? tr("Der Befehl läuft so, wie er unten steht.")
                              : tr("Die Befehle laufen so, wie sie unten stehen, nacheinander."));
                return sentences(parts);
            },
            [](const Command& a) {
                return sentences(
                    {a.action.target ? text(*a.action.target) + QLatin1Char('.') : QString(),
                     a.action.isPermanent ? tr("Das lässt sich nicht rückgängig machen.") : QString(),
                     tr("Der Befehl läuft so, wie er unten steht.")});
            },
            [](const EmptyTrash& a) { return text(TrashInspector::emptyConfirmation(a.bins)); },
        },
        value);
}

QString PendingAction::command() const {
    return std::visit(Overloaded{
                          [](const Tasks& a) {
                              QStringList lines;
                              // Using runOrder() here keeps the lines shown in step with the order
                              // of execution.
                              for (const auto& task : runOrder(a.tasks))
                                  lines << text(task.command);
                              // Line breaks stand only between commands: one task gives a single
                              // line, no task an empty string.
                              return lines.join(QLatin1Char('\n'));
                          },
                          [](const Command& a) { return text(a.action.commandLine()); },
                          [](const EmptyTrash& a) { return text(a.action.commandLine()); },
                      },
                      value);
}

bool PendingAction::isDestructive() const {
    return std::visit(Overloaded{
                          [](const Tasks& a) {
                              // One permanent task makes the whole batch destructive; an empty
                              // list is not.
                              return std::any_of(a.tasks.begin(), a.tasks.end(),
                                                 [](const auto& task) { return task.isPermanent; });
                          },
                          [](const Command& a) { return a.action.isPermanent; },
                          [](const EmptyTrash&) { return true; },
                      },
                      value);
}

} // namespace kestrane::ui

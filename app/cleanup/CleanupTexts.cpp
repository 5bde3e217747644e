/*
 * Fills translatable German templates with counts, sizes and names for the dialogs before a
 * clean-up and the notes after it. The longer confirmationMessage puts its own parts in front and
 * ends with the shorter one, so the closing words exist once. notes turns each part left alone
 * into a line through the same three builders that CleanupRun::perform calls directly, which keeps
 * the wording alike on both paths.
 */
#include "app/cleanup/CleanupTexts.h"

#include "app/kit/Counts.h"
#include "app/kit/IsolatedText.h"
#include "engine/foundation/ByteCount.h"
#include "engine/junk/CleanupRun.h"
#include "engine/privileged/AdminPrompt.h"

#include <QCoreApplication>
#include <algorithm>
#include <set>
#include <string>

namespace kestrane::ui {

namespace {

// The context is part of the key under which Qt looks up a translation, so changing it would leave
// existing translations unfound. Without a translation the German source text comes back.
QString tr(const char* text) {
    return QCoreApplication::translate("CleanupModel", text);
}

QString bytes(std::int64_t count) {
    return QString::fromStdString(formattedBytes(count));
}

} // namespace

std::int64_t CleanupTexts::totalSize(const std::vector<ScanItem>& items) {
    std::int64_t sum = 0;
    for (const auto& item : items)
        sum += item.size();
    return sum;
}

QString CleanupTexts::confirmationTitle(const std::vector<ScanItem>& items) {
    // Both values go into one arg call, which replaces the placeholders in a single pass.
    return tr("%1 (%2) aufräumen?").arg(objects(static_cast<qint64>(items.size())), bytes(totalSize(items)));
}

QString CleanupTexts::confirmationMessage(const std::vector<ScanItem>& systemItems, bool viaHelper) {
    // The viaHelper flag has no effect here, because the note on administrator rights belongs only
    // to system items.
    if (systemItems.empty())
        return tr("Alles lässt sich aus dem Papierkorb wiederherstellen, bis du "
                  "ihn leerst.");
    const QString removed =
        tr("Objekte aus Systemordnern, hier %1 mit %2, werden endgültig "
           "gelöscht.")
            .arg(objects(static_cast<qint64>(systemItems.size())), bytes(totalSize(systemItems)));
    // The note is itself the lookup key, so its wording must match the translation entry exactly.
    // The temporary string lives until the end of this statement, long enough for c_str().
    const QString note = tr(AdminPrompt::note(AdminPrompt::Count::once, viaHelper).c_str());
    const QString last = tr("Diese Objekte lassen sich nicht wiederherstellen. "
                            "Alles andere kommt in den Papierkorb.");
    return QStringList{removed, note, last}.join(QLatin1Char(' '));
}

QString CleanupTexts::confirmationMessage(const std::vector<ScanItem>& systemItems,
                                          const std::vector<ScanItem>& items, const QStringList& unproposed,
                                          const QStringList& warnings, bool viaHelper) {
    // Plain byte order of the UTF-8 text: upper case before lower case, no locale
    // rules.
    std::set<std::string> notes;
    // Being a set, notes keeps one copy of equal texts: three items with the same note add it to
    // the message once.
    for (const auto& item : items)
        if (item.holdsKnowledge() && item.note()) notes.insert(*item.note());

    QStringList parts;
    if (!unproposed.isEmpty())
        parts << tr("Darunter nicht vorausgewählt: %1.").arg(unproposed.join(QStringLiteral(", ")));
    if (!notes.empty()) {
        QStringList noteTexts;
        for (const auto& note : notes)
            noteTexts << QString::fromStdString(note);
        parts << tr("Darunter: %1.").arg(noteTexts.join(QStringLiteral(", ")));
    }
    // Appends each warning as its own part; an empty list adds nothing, so no double blank appears
    // in the joined text.
    parts << warnings;
    parts << confirmationMessage(systemItems, viaHelper);
    return parts.join(QLatin1Char(' '));
}

// A single system item is enough to switch the button to the wording about final deletion.
QString CleanupTexts::confirmButtonTitle(const std::vector<ScanItem>& systemItems) {
    return systemItems.empty() ? tr("In den Papierkorb") : tr("Aufräumen, Systemobjekte endgültig löschen");
}

QString CleanupTexts::hiddenText(std::int64_t hidden, std::int64_t selectedHidden,
                                 std::int64_t selectedSize) {
    if (hidden <= 0) return {};
    // One hidden item needs its own grammar and no count. Any selectedHidden other than 0 counts
    // as chosen here and shows the size.
    if (hidden == 1)
        return selectedHidden == 0 ? tr("und ein weiteres Objekt, nicht ausgewählt")
                                   : tr("und ein weiteres Objekt, ausgewählt (%1)").arg(bytes(selectedSize));
    // With 12 hidden and 3 of them chosen this reads "und 12 weitere Objekte, davon 3 ausgewählt",
    // followed by the size of those 3. The size appears even when none is chosen.
    return tr("und %1 weitere Objekte, davon %2 ausgewählt (%3)")
        .arg(QString::number(hidden), QString::number(selectedHidden), bytes(selectedSize));
}

QString CleanupTexts::changedSinceScan(const QString& title, std::int64_t count) {
    if (count == 1)
        return tr("%1 (1 Objekt ist in Benutzung oder hat sich seit dem Scan "
                  "geändert)")
            .arg(title);
    return tr("%1 (%2 Objekte sind in Benutzung oder haben sich seit dem Scan "
              "geändert)")
        .arg(title, QString::number(count));
}

QString CleanupTexts::processesUnreadable(const QString& title) {
    return tr("%1 (laufende Programme nicht lesbar)").arg(title);
}

// The verb follows the number of names: one name gives "läuft", two or more give "laufen". An
// empty list would also take the plural form, and perform calls this only with at least one name.
QString CleanupTexts::stillRunning(const QString& title, const QStringList& names) {
    const QString joined = IsolatedText::joined(names, QStringLiteral(", "));
    return names.size() == 1 ? tr("%1 (%2 läuft)").arg(title, joined)
                             : tr("%1 (%2 laufen)").arg(title, joined);
}

QStringList CleanupTexts::notes(const std::vector<LeftAlone>& parts) {
    QStringList out;
    for (const LeftAlone& part : parts) {
        const QString title = QString::fromStdString(part.title);
        switch (part.reason) {
        case LeftAlone::Reason::changedSinceScan:
            out << changedSinceScan(title, part.count);
            break;
        // The braces are needed: names is initialised here, and the jump to the next case label
        // must not cross into its scope.
        case LeftAlone::Reason::stillRunning: {
            QStringList names;
            for (const std::string& name : part.running)
                names << QString::fromStdString(name);
            out << stillRunning(title, names);
            break;
        }
        case LeftAlone::Reason::processesUnreadable:
            out << processesUnreadable(title);
            break;
        }
    }
    return out;
}

} // namespace kestrane::ui

/*
 * Turns a cleanup result into the banner's lines and their tones. lines() goes through the result
 * in a fixed order: what was removed, notes, what was already gone or protected, then failures and
 * history problems. A part that holds nothing adds no line, except that a result without any
 * removal says so. content() packs these lines, with the tones as strings, into one map together
 * with the trash folder's URL. Nothing is kept between calls.
 */
#include "app/kit/ResultBanner.h"

#include "app/kit/Counts.h"
#include "app/kit/IsolatedText.h"
#include "engine/cleanup/SystemRemoval.h"
#include "engine/foundation/ByteCount.h"
#include "platform/Trash.h"

#include <QCoreApplication>
#include <QUrl>
#include <QVariantList>
#include <algorithm>
#include <cstdint>

namespace kestrane::ui {

namespace fs = std::filesystem;

namespace {

// Looks the literal up in the "ResultBanner" translation context; Qt returns the source text
// itself when there is no translation.
QString text(const char* source) {
    return QCoreApplication::translate("ResultBanner", source);
}

QString size(const std::vector<ScanItem>& items) {
    std::int64_t sum = 0;
    for (const ScanItem& item : items)
        sum += item.size();
    return QString::fromStdString(formattedBytes(sum));
}

// A folder path may end in a separator; the name is then that of the folder itself.
fs::path lastComponent(const fs::path& url) {
    // "/a/Foo.app/" has an empty filename(); parent_path() drops the separator and leaves
    // "Foo.app".
    const fs::path name = url.filename();
    return name.empty() ? url.parent_path().filename() : name;
}

QString nameWithoutExtension(const fs::path& url) {
    // stem() drops only the last extension: "Foo.app" becomes "Foo", "Foo.1.app" becomes "Foo.1".
    return QString::fromStdString(lastComponent(url).stem().string());
}

QString nameOf(const fs::path& url) {
    return QString::fromStdString(lastComponent(url).string());
}

bool isCommandChange(const FailedItem& failure) {
    // The refusal is recognised by its exact text, so a failure that wraps or extends that text is
    // listed as an ordinary one.
    return failure.message == SystemRemoval::refusedText();
}

} // namespace

QString toString(ResultBannerLine::Tone tone) {
    switch (tone) {
    case ResultBannerLine::Tone::plain:
        return QStringLiteral("plain");
    case ResultBannerLine::Tone::secondary:
        return QStringLiteral("secondary");
    case ResultBannerLine::Tone::attention:
        return QStringLiteral("attention");
    }
    return QStringLiteral("plain");
}

// With `trashedAtLeast` the sizes of the trashed items are worded as a lower bound; the deleted
// items keep their plain sum.
std::vector<ResultBannerLine> ResultBanner::lines(const CleanupResult& result, bool trashedAtLeast) {
    using Tone = ResultBannerLine::Tone;
    std::vector<ResultBannerLine> out;
    const auto add = [&out](QString line, Tone tone = Tone::plain) {
        out.push_back({std::move(line), tone});
    };

    if (!result.trashed.empty()) {
        const qint64 n = static_cast<qint64>(result.trashed.size());
        // "At least 0 bytes" would tell the user nothing. Sizes 0 and 0 give the sentence without
        // a size, 0 and 5 the one with at least 5 bytes.
        const bool saysNoSize =
            trashedAtLeast && std::all_of(result.trashed.begin(), result.trashed.end(),
                                          [](const ScanItem& item) { return item.size() == 0; });
        if (saysNoSize)
            add(text("%1 in den Papierkorb gelegt. Wie viel Platz das Leeren des Papierkorbs freigibt, kann "
                     "Kestrane nicht genau sagen.")
                    .arg(objects(n)));
        else if (trashedAtLeast)
            add(text("%1 mit mindestens %2 in den Papierkorb gelegt.").arg(objects(n), size(result.trashed)));
        else
            add(text("%1 mit %2 in den Papierkorb gelegt.").arg(objects(n), size(result.trashed)));
    }
    if (!result.deleted.empty())
        add(text("%1 mit %2 aus Systemordnern endgültig gelöscht.")
                .arg(objects(static_cast<qint64>(result.deleted.size())), size(result.deleted)));
    // Only these four lists count as a removal. A result with nothing but two items already gone
    // therefore reads "Nichts wurde entfernt." followed by the line counting those two.
    if (result.trashed.empty() && result.deleted.empty() && result.removedLoginItems.empty() &&
        result.removedDockTiles.empty())
        add(text("Nichts wurde entfernt."));
    for (const fs::path& url : result.removedLoginItems)
        add(text("Das Anmeldeobjekt von %1 wurde entfernt.")
                .arg(IsolatedText::name(nameWithoutExtension(url))));
    for (const fs::path& url : result.removedDockTiles)
        add(text("Das Symbol von %1 wurde aus dem Dock entfernt.")
                .arg(IsolatedText::name(nameWithoutExtension(url))));
    for (const std::string& note : result.notes)
        add(QString::fromStdString(note));
    if (!result.alreadyGone.empty())
        add(text("Schon nicht mehr vorhanden: %1.")
                .arg(objects(static_cast<qint64>(result.alreadyGone.size()))),
            Tone::secondary);
    if (!result.refused.empty())
        add(text("%1 von den Sicherheitsregeln geschützt und übersprungen.")
                .arg(objects(static_cast<qint64>(result.refused.size()))),
            Tone::secondary);

    // System items kept back because their command changed since the confirmation are one warning
    // that says why, not three look-alike failure lines (and never a quiet success).
    const qint64 changed = std::count_if(result.failed.begin(), result.failed.end(), isCommandChange);
    // These failures are counted over the whole list before the loop below, which then skips them:
    // two among five failures give one warning with the count 2 and three separate lines.
    if (changed > 0)
        add(text("%1 aus Systemordnern nicht gelöscht. %2")
                .arg(objects(changed), QString::fromStdString(SystemRemoval::refusedText())),
            Tone::attention);
    // The first three failures; further ones are neither listed nor counted, so the banner stays
    // short. A message that already names the item is shown alone rather than after the name.
    qint64 listed = 0;
    for (const FailedItem& failure : result.failed) {
        // Skipped before the limit is tested, so a command change takes none of the three places:
        // a change followed by A, B, C and D lists A, B and C.
        if (isCommandChange(failure)) continue;
        if (listed == 3) break;
        ++listed;
        const QString name = nameOf(failure.item.url());
        const QString message = QString::fromStdString(failure.message);
        // The two-argument arg() fills both places in one pass, so a "%2" inside a file name is
        // not replaced by the message.
        add(message.contains(name) ? message
                                   : QStringLiteral("%1: %2").arg(IsolatedText::name(name), message),
            Tone::secondary);
    }

    // When `changed` is 0 the refusal text has not been shown yet, so a message equal to it is
    // kept here.
    for (const std::string& message : result.notStopped) {
        // Already said by the line above.
        if (changed > 0 && message == SystemRemoval::refusedText()) continue;
        add(QString::fromStdString(message), Tone::attention);
    }
    // The error and the note are independent of each other; when both are set, both appear, the
    // note last.
    if (result.historyError)
        add(text("Nicht im Verlauf gespeichert: %1").arg(QString::fromStdString(*result.historyError)),
            Tone::attention);
    if (result.historyNote) add(QString::fromStdString(*result.historyNote), Tone::attention);
    return out;
}

QVariantMap ResultBanner::content(const CleanupResult& result, const fs::path& home, bool trashedAtLeast) {
    QVariantList shown;
    for (const ResultBannerLine& line : lines(result, trashedAtLeast))
        shown.append(
            QVariantMap{{QStringLiteral("text"), line.text}, {QStringLiteral("tone"), toString(line.tone)}});
    // Derived from `home` for every result, whatever offersTrash() answers, so the map has the
    // same four keys each time.
    const fs::path trash = Trash::itemsFolder(Trash::homeTrash(home));
    return {
        {QStringLiteral("isSuccess"), isSuccess(result)},
        {QStringLiteral("offersTrash"), offersTrash(result)},
        {QStringLiteral("trashFolder"), QUrl::fromLocalFile(QString::fromStdString(trash.string()))},
        {QStringLiteral("lines"), shown},
    };
}

} // namespace kestrane::ui

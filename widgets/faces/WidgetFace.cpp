/*
 * Composes a widget's face in two layers. WidgetFace::of picks a composer by kind, the composer
 * builds its parts with the shared functions and joins them, and of() then stamps kind and family
 * on the result. Parts that show text carry it under "texts", and the composer appends these lists
 * in the order the widget is read, so a new part must be both inserted in the map and collected.
 * The code keeps no state: an entry, a moment and the current translation determine the map.
 */
#include "widgets/faces/WidgetFace.h"

#include "engine/foundation/UnicodeText.h"
#include "widgets/faces/WidgetFormats.h"

#include <QCoreApplication>

namespace kestrane::widgets {

namespace {

using Clock = std::chrono::system_clock;

// Looks texts up in the one context "Widgets"; a translation filed under another context would not
// be found. Without a match Qt returns the German source text itself.
QString tr(const char* text) {
    return QCoreApplication::translate("Widgets", text);
}

// The length is passed along because a string_view need not end in a zero byte.
QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Holds no "texts" list, unlike the parts, so whoever uses a header must add its title to the
// texts by hand; collect() would find nothing in it.
QVariantMap header(const QString& title, const QString& symbol) {
    return {{QStringLiteral("title"), title}, {QStringLiteral("symbol"), symbol}};
}

// Appends the texts of a part in reading order.
void collect(QStringList& texts, const QVariant& part) {
    // A part without "texts" adds nothing, since a missing key reads as an empty list.
    texts += part.toMap().value(QStringLiteral("texts")).toStringList();
}

// The two marks are independent: a weak battery sets only attention, raised memory pressure sets
// valueAttention as well. The symbol isn't text and stays out of "texts".
QVariantMap row(const QString& title, const QString& symbol, bool attention, bool stacked,
                const QString& value, bool valueAttention = false) {
    return {{QStringLiteral("title"), title},
            {QStringLiteral("symbol"), symbol},
            {QStringLiteral("attention"), attention},
            {QStringLiteral("stacked"), stacked},
            {QStringLiteral("value"), value},
            {QStringLiteral("valueAttention"), valueAttention},
            {QStringLiteral("texts"), QStringList{title, value}}};
}

// The faster rhythm wins when both apply, because a face redrawn each second also keeps its minute
// texts current.
QString tickOf(bool seconds, bool minutes) {
    if (seconds) return QStringLiteral("second");
    if (minutes) return QStringLiteral("minute");
    return QStringLiteral("none");
}

// Only the medium size with a running session adds the start time and the display note. Otherwise
// "since" and "display" stay in the map as empty strings, and nothing is added to the texts for
// them. The tick is taken over from the state part, as the start time is a fixed clock time.
QVariantMap keepAwakeFace(const KeepAwakeEntry& entry, WidgetFamily family, Clock::time_point now) {
    const QVariantMap title = header(tr("Wach halten"), QStringLiteral("cup.and.heat.waves"));
    const QVariantMap state = WidgetFace::keepAwakeState(entry.session, true, now);
    QStringList texts{title.value(QStringLiteral("title")).toString()};
    collect(texts, state);
    QString since;
    QString display;
    if (family == WidgetFamily::medium && entry.session) {
        since = tr("seit %1").arg(WidgetFormats::timeOfDay(entry.session->started));
        texts << since;
        if (entry.session->keepsDisplayAwake) {
            display = tr("Display bleibt an");
            texts << display;
        }
    }
    return {{QStringLiteral("header"), title}, {QStringLiteral("state"), state},
            {QStringLiteral("since"), since},  {QStringLiteral("display"), display},
            {QStringLiteral("texts"), texts},  {QStringLiteral("tick"), state.value(QStringLiteral("tick"))}};
}

// The small size asks for compact rows, which are stacked and leave swap out. An entry with no
// readings gives a face with the title and no rows.
QVariantMap macStateFace(const MacStateEntry& entry, WidgetFamily family, Clock::time_point now) {
    const QVariantMap title = header(tr("Zustand"), QStringLiteral("heart.text.square"));
    const QVariantList rows = WidgetFace::macStateRows(entry, family == WidgetFamily::small, now);
    QStringList texts{title.value(QStringLiteral("title")).toString()};
    for (const QVariant& each : rows)
        collect(texts, each);
    return {{QStringLiteral("header"), title},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("spacing"), family == WidgetFamily::small ? 6 : 8},
            {QStringLiteral("texts"), texts},
            {QStringLiteral("tick"), tickOf(false, entry.boot.has_value())}};
}

// The last clean-up is built for the medium size alone; in other sizes the "last" key is absent,
// and "showsLast" tells the views so.
QVariantMap freeSpaceFace(const FreeSpaceEntry& entry, WidgetFamily family, Clock::time_point now) {
    const QVariantMap space = WidgetFace::freeSpacePart(entry);
    QStringList texts;
    collect(texts, space);
    QVariantMap face{{QStringLiteral("space"), space},
                     {QStringLiteral("showsLast"), family == WidgetFamily::medium}};
    bool relative = false;
    if (family == WidgetFamily::medium) {
        const QVariantMap last = WidgetFace::lastCleanupPart(entry, now);
        collect(texts, last);
        face.insert(QStringLiteral("last"), last);
        // A relative date is shown only when a clean-up is recorded. The two texts that stand in
        // for it don't age, so they need no tick.
        relative = entry.summary && entry.summary->lastCleanup;
    }
    face.insert(QStringLiteral("texts"), texts);
    face.insert(QStringLiteral("tick"), tickOf(false, relative));
    return face;
}

// Takes no family, so its layout data is the same in each size. It asks for the state without the
// large hint and for the rows in full, swap included.
QVariantMap overviewFace(const OverviewEntry& entry, Clock::time_point now) {
    const QVariantMap space = WidgetFace::freeSpacePart(entry.space);
    const QVariantMap last = WidgetFace::lastCleanupPart(entry.space, now);
    const QVariantMap keepAwakeHeader = header(tr("Wach halten"), QStringLiteral("cup.and.heat.waves"));
    const QVariantMap state = WidgetFace::keepAwakeState(entry.keepAwake, false, now);
    const QVariantMap healthHeader = header(tr("Zustand"), QStringLiteral("heart.text.square"));
    const QVariantList rows = WidgetFace::macStateRows(entry.state, false, now);
    // Appended in reading order: space, last clean-up, keeping awake, then the Mac's state. The
    // two plain headers are added by title between the parts.
    QStringList texts;
    collect(texts, space);
    collect(texts, last);
    texts << keepAwakeHeader.value(QStringLiteral("title")).toString();
    collect(texts, state);
    texts << healthHeader.value(QStringLiteral("title")).toString();
    for (const QVariant& each : rows)
        collect(texts, each);
    // One tick serves the whole face, so a running countdown makes it "second" even where relative
    // dates are shown too; tickOf() settles that.
    const bool countdown = state.value(QStringLiteral("countdown")).toBool();
    const bool relative = (entry.space.summary && entry.space.summary->lastCleanup) || entry.state.boot;
    return {{QStringLiteral("space"), space},
            {QStringLiteral("last"), last},
            {QStringLiteral("keepAwakeHeader"), keepAwakeHeader},
            {QStringLiteral("state"), state},
            {QStringLiteral("healthHeader"), healthHeader},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("texts"), texts},
            {QStringLiteral("tick"), tickOf(countdown, relative)}};
}

} // namespace

// The cases are tried in order, and an end time comes before an app name: a session with both
// shows the countdown. A session with neither runs until it is stopped. Only the idle and
// countdown cases can have a detail, and the idle one has it just in the large form.
QVariantMap WidgetFace::keepAwakeState(const std::optional<KeepAwakeSnapshot::Session>& session, bool large,
                                       Clock::time_point now) {
    QString text;
    QString detail;
    bool countdown = false;
    if (!session) {
        text = tr("Aus");
        if (large) detail = tr("Klicke, um deinen Mac wach zu halten.");
    } else if (session->end) {
        countdown = true;
        // Two views of the same end: the remaining time, which changes with now, and the clock
        // time, which doesn't.
        text = WidgetFormats::countdown(*session->end, now);
        detail = tr("bis %1").arg(WidgetFormats::timeOfDay(*session->end));
    } else if (session->appName) {
        // The app's name, as its own bundle gives it, turns only itself around in the sentence.
        const QString app = QString::fromStdString(UnicodeText::isolated(*session->appName));
        // An app that merely has to run gets the first sentence whatever isHolding says. That flag
        // matters only for a session tied to the frontmost app, where it separates active from
        // paused.
        if (!session->frontmostOnly)
            text = tr("Solange %1 läuft").arg(app);
        else if (session->isHolding)
            text = tr("Solange %1 vorn ist").arg(app);
        else
            text = tr("Pausiert, bis %1 wieder vorn ist").arg(app);
    } else {
        text = tr("An, bis du es beendest");
    }
    QStringList texts{text};
    if (!detail.isEmpty()) texts << detail;
    return {{QStringLiteral("text"), text},
            {QStringLiteral("countdown"), countdown},
            // A stated condition reads as a sentence; the idle word and the countdown are figures.
            {QStringLiteral("figure"), !session || countdown},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("texts"), texts},
            {QStringLiteral("tick"), tickOf(countdown, false)}};
}

// Each reading that is missing drops its row instead of showing a placeholder, so the list may
// hold from none to four rows. Their order is fixed: pressure, swap, battery, uptime.
QVariantList WidgetFace::macStateRows(const MacStateEntry& entry, bool compact, Clock::time_point now) {
    QVariantList rows;
    if (entry.pressure) {
        // Any level other than normal and warning reads as the highest text, and everything but
        // normal marks both the row and its value.
        const MemoryPressure pressure = *entry.pressure;
        const QString value = pressure == MemoryPressure::normal    ? tr("Normal")
                              : pressure == MemoryPressure::warning ? tr("Erhöht")
                                                                    : tr("Hoch");
        const bool raised = pressure != MemoryPressure::normal;
        rows << row(tr("Speicherdruck"), QStringLiteral("memorychip"), raised, compact, value, raised);
        // Swap belongs to the memory group and is left out of the small layout.
        if (!compact && entry.swap && entry.swap->used > 0)
            rows << row(tr("Ausgelagert"), QStringLiteral("arrow.down.doc"), false, false,
                        WidgetFormats::memoryBytes(entry.swap->used));
    }
    if (entry.battery) {
        const BatteryState& battery = *entry.battery;
        // Marked only below a tenth and while not charging: 0.09 on battery is marked, 0.1 is not,
        // and 0.09 on the charger is not.
        rows << row(tr("Akku"),
                    battery.isCharging ? QStringLiteral("battery.100.bolt") : QStringLiteral("battery.75"),
                    !battery.isCharging && battery.level < 0.1, compact,
                    WidgetFormats::percent(battery.level));
    }
    if (entry.boot) {
        const bool advised = Uptime::recommendsRestart(*entry.boot, entry.date);
        rows << row(advised ? tr("Neustart empfohlen") : tr("Seit dem Neustart"),
                    QStringLiteral("clock.arrow.circlepath"), advised, compact,
                    WidgetFormats::uptime(*entry.boot, now));
    }
    return rows;
}

// "header", "readable", "free", "hasBar" and "texts" are present in every case. "fraction", "low"
// and "total" exist only with a bar, so a view must check "hasBar" before reading them.
QVariantMap WidgetFace::freeSpacePart(const FreeSpaceEntry& entry) {
    const QVariantMap title = header(tr("Freier Speicher"), QStringLiteral("internaldrive"));
    QStringList texts{title.value(QStringLiteral("title")).toString()};
    QVariantMap part{{QStringLiteral("header"), title}, {QStringLiteral("readable"), entry.free.has_value()}};
    if (!entry.free) {
        part.insert(QStringLiteral("free"), tr("Nicht lesbar"));
        texts << tr("Nicht lesbar");
    } else {
        const QString free = WidgetFormats::fileBytes(*entry.free);
        part.insert(QStringLiteral("free"), free);
        texts << free;
        // usedFraction() has a value only when the total is present, which is what allows the
        // total to be read below. With 312 GB free of 1 TB the fraction is 688 / 1000 = 0.688, and
        // "low" is false as 312 GB is above a tenth. A total of 0 leaves the free figure standing
        // alone.
        if (const auto fraction = entry.usedFraction()) {
            const QString total = tr("von ") + WidgetFormats::fileBytes(*entry.total);
            part.insert(QStringLiteral("fraction"), *fraction);
            part.insert(QStringLiteral("low"), entry.isLow());
            part.insert(QStringLiteral("total"), total);
            texts << total;
        }
    }
    part.insert(QStringLiteral("hasBar"), entry.free && entry.usedFraction());
    part.insert(QStringLiteral("texts"), texts);
    return part;
}

// Needs both a summary and a clean-up date in it. A summary without the date counts as no
// clean-up, and its freed amount isn't shown.
QVariantMap WidgetFace::lastCleanupPart(const FreeSpaceEntry& entry, Clock::time_point now) {
    const QVariantMap title = header(tr("Zuletzt aufgeräumt"), QStringLiteral("sparkles"));
    QString headline;
    QString detail;
    if (entry.summary && entry.summary->lastCleanup) {
        headline = WidgetFormats::relative(*entry.summary->lastCleanup, now);
        detail = tr("%1 freigegeben").arg(WidgetFormats::fileBytes(entry.summary->lastFreed));
    } else {
        headline = tr("Noch nichts aufgeräumt");
        detail = tr("Öffne Kestrane für einen Scan.");
    }
    return {{QStringLiteral("header"), title},
            {QStringLiteral("headline"), headline},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("texts"),
             QStringList{title.value(QStringLiteral("title")).toString(), headline, detail}}};
}

// The entry must hold the type that belongs to the kind; std::get throws std::bad_variant_access
// for any other pairing.
QVariantMap WidgetFace::of(WidgetKind kind, WidgetFamily family, const AnyWidgetEntry& entry,
                           Clock::time_point now) {
    QVariantMap face;
    switch (kind) {
    case WidgetKind::keepAwake:
        face = keepAwakeFace(std::get<KeepAwakeEntry>(entry), family, now);
        break;
    case WidgetKind::macState:
        face = macStateFace(std::get<MacStateEntry>(entry), family, now);
        break;
    case WidgetKind::freeSpace:
        face = freeSpaceFace(std::get<FreeSpaceEntry>(entry), family, now);
        break;
    case WidgetKind::overview:
        face = overviewFace(std::get<OverviewEntry>(entry), now);
        break;
    }
    // Added after the switch, so each kind's face gets them in the same form.
    face.insert(QStringLiteral("kind"), fromUtf8(toString(kind)));
    face.insert(QStringLiteral("family"), fromUtf8(toString(family)));
    return face;
}

} // namespace kestrane::widgets

/*
 * Decides once, at construction, whether the app's information carries a usable update key and
 * feed, and keeps that verdict for the object's life. infoFromFile turns a JSON file into the map
 * the constructor takes; isConfigured tests the key first and looks at the feed only when the key
 * passes. Nothing here contacts the feed: checkForUpdates has no effect, and setting the automatic
 * check only emits its signal.
 */
#include "app/shell/AppUpdater.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace kestrane::ui {

namespace {

// Spaces and tabs only: a line break inside the entry is not padding.
QString trimmedBlanks(const QString& text) {
    // The kept text is the half-open range from first to last: for " ab\t" they stop at 1 and 3,
    // so mid(1, 2) gives "ab". Text of blanks alone makes them meet and gives an empty string.
    qsizetype first = 0, last = text.size();
    while (first < last && (text[first] == u' ' || text[first] == u'\t'))
        ++first;
    while (last > first && (text[last - 1] == u' ' || text[last - 1] == u'\t'))
        --last;
    return text.mid(first, last - first);
}

// A JSON number or boolean must fail here, because QVariant::toString would turn it into text.
bool isText(const QVariant& value) {
    return value.isValid() && value.typeId() == QMetaType::QString;
}

bool keyParses(const QString& key) {
    // toLatin1 cannot represent every character, so anything outside ASCII is refused before the
    // conversion.
    for (const QChar c : key)
        if (c.unicode() > 0x7f) return false;
    const auto decoded =
        QByteArray::fromBase64Encoding(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == 32;
}

} // namespace

AppUpdater::AppUpdater(const QVariantMap& info, QObject* parent)
    : QObject(parent), configured_(isConfigured(info)) {}

bool AppUpdater::isConfigured(const QVariantMap& info) {
    const QVariant key = info.value(QString::fromLatin1(publicKeyKey));
    if (!isText(key)) return false;
    const QString trimmedKey = trimmedBlanks(key.toString());
    if (trimmedKey.isEmpty() || !keyParses(trimmedKey)) return false;

    const QVariant feed = info.value(QString::fromLatin1(feedKey));
    if (!isText(feed)) return false;
    const QString text = feed.toString();
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return false;
    // The scheme as written: an upper-case "HTTPS" is not accepted.
    const QString scheme = text.left(text.indexOf(u':'));
    if (scheme == QLatin1String("https")) return !url.host().isEmpty();
    if (scheme == QLatin1String("http")) return url.host() == QLatin1String("127.0.0.1") && url.port() != -1;
    return false;
}

QVariantMap AppUpdater::infoFromFile(const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) return {};
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll());
    return document.isObject() ? document.object().toVariantMap() : QVariantMap();
}

void AppUpdater::setChecksAutomatically(bool) {
    // Without an update service there is nothing to switch; the switch reads off
    // again.
    emit checksAutomaticallyChanged();
}

void AppUpdater::checkForUpdates() {}

} // namespace kestrane::ui

#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <filesystem>

namespace kestrane::ui {

// The app's self-updater. It stays inert (no checks, the menu command disabled,
// the automatic check off) unless the app's information names an update feed
// and a public key that pass the acceptance rule; a key that does not parse
// disables updating rather than allowing an update that cannot be verified.
// Main thread only.
class AppUpdater : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app creates its one updater.")
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
    Q_PROPERTY(bool checksAutomatically READ checksAutomatically WRITE setChecksAutomatically NOTIFY
                   checksAutomaticallyChanged)
    Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)

public:
    // The entries of the app's information that configure updating.
    static constexpr const char* feedKey = "KestraneUpdateFeed";
    // Base64 of a raw 32-byte Ed25519 public key.
    static constexpr const char* publicKeyKey = "KestraneUpdatePublicKey";

    explicit AppUpdater(const QVariantMap& info, QObject* parent = nullptr);

    // The key is a text that is not empty after trimming spaces and tabs and that
    // decodes to a public key; the feed is a text that parses as a URL with
    // scheme "https" and a host, or "http" to 127.0.0.1 with an explicit port.
    static bool isConfigured(const QVariantMap& info);
    // The app's information: the JSON object in the file; an empty map when it is
    // missing or no object.
    static QVariantMap infoFromFile(const std::filesystem::path& file);

    bool isConfigured() const { return configured_; }
    // No update service is built into this edition, so no check can start even
    // when configured.
    bool canCheck() const { return canCheck_; }
    bool checksAutomatically() const { return false; }
    void setChecksAutomatically(bool value);
    Q_INVOKABLE void checkForUpdates();

signals:
    void canCheckChanged();
    void checksAutomaticallyChanged();

private:
    bool configured_ = false;
    bool canCheck_ = false;
};

} // namespace kestrane::ui

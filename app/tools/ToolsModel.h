#pragma once

#include "app/kit/MailboxModel.h"
#include "app/tools/BrowserCareStatus.h"
#include "app/tools/ScreenCleaningEntry.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace kestrane::ui {

class BrowserCareServer;
class ScreenCleaningSession;

// The tools page's state: the browser-care status last read for its card, the notice of a step
// this system cannot take, and the screen-cleaning entry. GUI thread only.
class ToolsModel : public kestrane::ui::MailboxModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY statusChanged)
    Q_PROPERTY(QString safariLine READ safariLine NOTIFY statusChanged)
    Q_PROPERTY(QString safariOffer READ safariOffer NOTIFY statusChanged)
    Q_PROPERTY(QString chromeLine READ chromeLine NOTIFY statusChanged)
    Q_PROPERTY(QString chromeOffer READ chromeOffer NOTIFY statusChanged)
    Q_PROPERTY(kestrane::ui::ScreenCleaningEntry* cleaning READ cleaning CONSTANT)

public:
    // Where a reading looks; each with its live default.
    struct Services {
        BrowserCareServer* server = nullptr; // the shared server when null
        std::filesystem::path home;
        std::string appBundleID;
        bool chromeOffered = false;
        std::function<std::optional<std::filesystem::path>()> chromeApp;
        std::function<bool(const std::filesystem::path& home)> fullDiskAccess;
        ScreenCleaningSession* cleaningSession = nullptr; // the app's one session when null
        // Whether the screen-cleaning lock may hold the person's input.
        std::function<bool()> mayHoldInput;

        static Services live();
    };

    explicit ToolsModel(Services sources, QObject* parent = nullptr);
    explicit ToolsModel(QObject* parent = nullptr) : ToolsModel(Services::live(), parent) {}

    const std::optional<BrowserCareStatus>& status() const { return status_; }
    bool hasStatus() const { return status_.has_value(); }
    QString safariLine() const;
    QString safariOffer() const;
    QString chromeLine() const;
    QString chromeOffer() const;
    ScreenCleaningEntry* cleaning() const { return cleaning_; }

    // Opens the server's doors, then reads the files off the GUI thread; a later reading that
    // finishes replaces an earlier one. Called again each time the app becomes active.
    Q_INVOKABLE void read();
    // The card's steps. Neither can be taken on this system: each answers the German notice that
    // says so where it was clicked.
    Q_INVOKABLE QString grantAccess() const;
    Q_INVOKABLE QString turnOnInSafari() const;

    static QString offerName(BrowserCareStatus::Offer offer);

signals:
    void statusChanged();

private:
    Services sources_;
    std::optional<BrowserCareStatus> status_;
    ScreenCleaningEntry* cleaning_;
};

} // namespace kestrane::ui

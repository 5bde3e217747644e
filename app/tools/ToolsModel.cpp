/*
 * Feeds the tools page with a browser-care status and a screen-cleaning entry. A reading starts
 * the server, lets a worker read the files, then joins both with the disk-access answer into one
 * status and emits statusChanged, after which the line and offer getters yield their new strings.
 * Until a first reading has landed, status_ is empty and those getters return empty strings.
 * Constructing the model starts no reading; one runs when the application turns active or when
 * read is called.
 */
#include "app/tools/ToolsModel.h"

#include "app/keepawake/ScreenCleaningSession.h"
#include "app/kit/FullDiskAccessCheck.h"
#include "app/kit/FullDiskAccessProbe.h"
#include "app/platform/DesktopInput.h"
#include "app/tools/BrowserCareServer.h"
#include "engine/foundation/UserHome.h"
#include "engine/uninstaller/LaunchServices.h"
#include "kestrane/BuildSettings.h"

#include <QGuiApplication>

namespace kestrane::ui {

ToolsModel::Services ToolsModel::Services::live() {
    Services sources;
    sources.home = UserHome::url();
    sources.appBundleID = std::string(BuildSettings::bundleIdentifier);
    sources.chromeOffered = BrowserCareServer::isOfferedInChrome();
    // Kept as a call, so the Launch Services lookup happens anew in each reading and on its
    // worker, while the home folder, bundle id and chromeOffered are fixed once here.
    sources.chromeApp = [] { return LaunchServices::live().bundle(BrowserCare::chromeBundleID); };
    sources.fullDiskAccess = [](const std::filesystem::path& home) {
        return FullDiskAccessProbe::isGranted(home);
    };
    sources.mayHoldInput = [] { return DesktopInput::isTrusted(); };
    return sources;
}

// cleaning_ is built from sources_, which works because the header declares sources_ first;
// swapping those members would read it before it is constructed. The cast gives null when the
// application object is no QGuiApplication, and then only direct calls to read refresh the status.
ToolsModel::ToolsModel(Services sources, QObject* parent)
    : MailboxModel(parent), sources_(std::move(sources)),
      cleaning_(new ScreenCleaningEntry(sources_.cleaningSession != nullptr ? *sources_.cleaningSession
                                                                            : ScreenCleaningSession::shared(),
                                        sources_.mayHoldInput, this)) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) read();
        });
    }
}

QString ToolsModel::offerName(BrowserCareStatus::Offer offer) {
    switch (offer) {
    case BrowserCareStatus::Offer::none:
        return {};
    case BrowserCareStatus::Offer::install:
        return QStringLiteral("install");
    case BrowserCareStatus::Offer::grantAccess:
        return QStringLiteral("grantAccess");
    case BrowserCareStatus::Offer::turnOnInSafari:
        return QStringLiteral("turnOnInSafari");
    }
    return {};
}

QString ToolsModel::safariLine() const {
    return status_ ? status_->safariLine() : QString();
}

QString ToolsModel::safariOffer() const {
    return status_ ? offerName(status_->safariOffer()) : QString();
}

QString ToolsModel::chromeLine() const {
    return status_ ? status_->chromeLine().value_or(QString()) : QString();
}

QString ToolsModel::chromeOffer() const {
    return status_ ? offerName(status_->chromeOffer()) : QString();
}

void ToolsModel::read() {
    BrowserCareServer& server = sources_.server != nullptr ? *sources_.server : BrowserCareServer::shared();
    server.start();
    // The server is not owned here and may be destroyed while the worker runs. The guard then
    // turns null, and the status goes out without connections.
    QPointer<BrowserCareServer> serverGuard(&server);
    offThread(
        [home = sources_.home, id = sources_.appBundleID, offered = sources_.chromeOffered,
         chromeApp = sources_.chromeApp] {
            // An app path is looked up only when Chrome is offered and a lookup is set; otherwise
            // the reading gets nullopt.
            return BrowserCareStatus::readFiles(home, id, offered,
                                                offered && chromeApp ? chromeApp() : std::nullopt);
        },
        [this, serverGuard](std::optional<BrowserCareStatus::Files> files) {
            // A reading without a result leaves the earlier status standing and signals nothing.
            if (!files) return;
            BrowserCareStatus status;
            status.safari = files->safari;
            status.chrome = files->chrome;
            // Taken after the files, so a popup that greeted meanwhile counts.
            if (serverGuard) {
                for (const auto& [browser, at] : serverGuard->lastConnected())
                    status.connected.insert(browser);
                status.chromeRegistered = serverGuard->chromeRegistered();
            }
            status.fullDiskAccess = sources_.fullDiskAccess && sources_.fullDiskAccess(sources_.home);
            // Stored in one move once every field is filled, so a getter can't meet a half-built
            // status.
            status_ = std::move(status);
            emit statusChanged();
        });
}

QString ToolsModel::grantAccess() const {
    return FullDiskAccessCheck::noSettingsNotice();
}

QString ToolsModel::turnOnInSafari() const {
    return tr("Safari gibt es nur auf dem Mac: Auf diesem System lassen sich die Einstellungen der "
              "Erweiterung nicht öffnen.");
}

} // namespace kestrane::ui

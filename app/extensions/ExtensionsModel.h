#pragma once

#include "app/extensions/ExtensionAction.h"
#include "app/extensions/ExtensionsListing.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/ConfirmedAction.h"
#include "app/kit/JobModel.h"
#include "engine/cleanup/HeldContext.h"
#include "engine/cleanup/ScanJob.h"
#include "engine/extensions/ExtensionsScan.h"
#include "engine/foundation/CleanupResult.h"
#include "engine/startup/ExtensionOutcome.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace kestrane {}

namespace kestrane::ui {

// The state of the extensions page: the last list the startup-items engine produced, whether one
// was loaded, and what the last action produced. Loads and confirmation preparations run on
// worker threads and come back queued; the job keeps a load and an action, or two actions, from
// overlapping. GUI thread only.
class ExtensionsModel : public kestrane::ui::JobModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace builds the extensions model.")
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY hasLoadedChanged)
    // The list's elements (ExtensionsListing::elements) of the stored scan.
    Q_PROPERTY(QVariantList elements READ elements NOTIFY scanChanged)
    // The result banner's content of the last removal; empty without one.
    Q_PROPERTY(QVariantMap resultContent READ resultContent NOTIFY lastResultChanged)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY lastResultChanged)
    // "kind" ("done", "changed", "failed"), "message", "isSimulated"; empty without an outcome.
    Q_PROPERTY(QVariantMap outcome READ outcomeMap NOTIFY outcomeChanged)
    Q_PROPERTY(bool hasOutcome READ hasOutcome NOTIFY outcomeChanged)
    // The folder the login items are read from, which the header's button shows.
    Q_PROPERTY(QUrl loginItemsFolder READ loginItemsFolder CONSTANT)

public:
    // `loginItemsFolder`: where the session keeps its login items (the XDG autostart folder).
    ExtensionsModel(HeldContext context, std::filesystem::path loginItemsFolder, QObject* parent = nullptr);
    ~ExtensionsModel() override;

    const ScanContext& context() const { return *context_; }
    const ExtensionsScan& scan() const { return scan_; }
    void setScan(ExtensionsScan scan);
    bool hasLoaded() const { return hasLoaded_; }
    const std::optional<CleanupResult>& lastResult() const { return lastResult_; }
    // Every assignment notifies.
    void setLastResult(std::optional<CleanupResult> result);
    const std::optional<ExtensionOutcome>& outcome() const { return outcome_; }
    // Notifies only on a change.
    void setOutcome(std::optional<ExtensionOutcome> outcome);

    // The load to hand to the job; holds the model weakly. A load whose token was stopped
    // meanwhile stores nothing.
    ScanJob::Scan loadAction();
    // Prepares the action's confirmation off the GUI thread and hands it to `finish` with the
    // work that carries the action out.
    void confirmed(const ExtensionAction& action, std::function<void(ConfirmedAction)> finish);
    // The action a control of the current list requests, by its key.
    const ExtensionAction* action(const QString& key) const;

    const QVariantList& elements() const { return listing_.elements; }
    QVariantMap resultContent() const;
    bool hasResult() const { return lastResult_.has_value(); }
    QVariantMap outcomeMap() const;
    bool hasOutcome() const { return outcome_.has_value(); }
    QUrl loginItemsFolder() const;
    // What "Anmeldeobjekte in den Einstellungen" says where no file manager shows the folder.
    Q_INVOKABLE QString loginItemsFolderNotice() const;

    // "Neu laden": a fresh load through the job, which clears both banners first.
    Q_INVOKABLE void load();
    // The page was shown: the first load, unless a list was loaded before.
    Q_INVOKABLE void loadOnce();
    // A control's request: the prompt prepares the confirmation unless one is open or being
    // prepared, and opens it unless the job became busy meanwhile.
    Q_INVOKABLE void ask(kestrane::ui::ConfirmationPrompt* prompt, const QString& key);
    Q_INVOKABLE void dismissResult() { setLastResult(std::nullopt); }
    Q_INVOKABLE void dismissOutcome() { setOutcome(std::nullopt); }

signals:
    void hasLoadedChanged();
    void scanChanged();
    void lastResultChanged();
    void outcomeChanged();

private:
    void perform(const ExtensionAction& action, std::optional<QString> command,
                 std::optional<ScanContextExtensions::BackgroundRemoval> removal);

    HeldContext context_;
    std::filesystem::path loginItemsFolder_;
    ExtensionsScan scan_;
    ExtensionsListing listing_;
    bool hasLoaded_ = false;
    std::optional<CleanupResult> lastResult_;
    std::optional<ExtensionOutcome> outcome_;
};

} // namespace kestrane::ui

/*
 * Translates between the live AppSettings and the plain values QML binds to, such as indexes,
 * lists of maps and byte counts. Setting the app model subscribes to its settings, and each notice
 * from them becomes the one changed() signal that makes bindings read again. The methods that
 * write a setting emit nothing themselves, so changed() arrives through that subscription. Without
 * an app model those writes do nothing, and getters that need the settings fall back to fixed
 * answers such as off, zero or empty.
 */
#include "app/shell/SettingsModel.h"

#include "app/core/AreaInfo.h"
#include "app/core/settings/AlertThresholds.h"
#include "app/core/settings/AppSettings.h"
#include "app/shell/AppModel.h"
#include "app/shell/VezodEdavRun.h"
#include "app/tools/BrowserCareServer.h"
#include "engine/foundation/ByteCount.h"

#include <algorithm>

namespace kestrane::ui {

namespace {

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

QVariantList thresholdOptions(std::int64_t current, const std::vector<std::int64_t>& options) {
    QVariantList list;
    for (const std::int64_t value : SettingsModel::offeredThresholds(current, options))
        list.append(QVariantMap{{QStringLiteral("value"), QVariant::fromValue<qint64>(value)},
                                {QStringLiteral("title"), text(formattedBytes(value))}});
    return list;
}

} // namespace

// Asks for the areas and the Chrome offer once; both stay fixed for the object's life, so
// offersChrome can be CONSTANT.
SettingsModel::SettingsModel(QObject* parent)
    : SettingsModel(VezodEdavRun::vezodEdavAreas(), BrowserCareServer::isOfferedInChrome(), parent) {}

SettingsModel::SettingsModel(std::vector<AppArea> offeredAreas, bool offersChrome, QObject* parent)
    : QObject(parent), offeredAreas_(std::move(offeredAreas)), offersChrome_(offersChrome) {}

SettingsModel::~SettingsModel() {
    stopObserving();
}

void SettingsModel::stopObserving() {
    if (observed_ != nullptr) observed_->stopObserving(token_);
    observed_ = nullptr;
}

// The old subscription ends while observed_ and token_ still belong together, then the new
// settings are observed. Both signals go out last, so bindings that read at once get the new
// model's values, or the fallbacks after null.
void SettingsModel::setAppModel(AppModel* model) {
    if (model == appModel_) return;
    stopObserving();
    appModel_ = model;
    if (model != nullptr) {
        observed_ = &model->settings();
        token_ = observed_->observe([this](AppSettings::Property) { emit changed(); });
    }
    emit appModelChanged();
    emit changed();
}

// The QPointer clears itself when the app model is destroyed, so null comes back from then on even
// though observed_ is still set.
AppSettings* SettingsModel::settings() const {
    return appModel_ != nullptr ? observed_ : nullptr;
}

// The position in allCases(), the same order motionTitles() uses, so index and title match; the
// third case reads as 2.
int SettingsModel::motion() const {
    const auto* s = settings();
    if (s == nullptr) return 0;
    const auto& cases = MotionSettings::allCases();
    return static_cast<int>(std::find(cases.begin(), cases.end(), s->motion()) - cases.begin());
}

void SettingsModel::setMotion(int index) {
    const auto& cases = MotionSettings::allCases();
    // The range check comes before the cast to size_t, where -1 would turn into a huge index. An
    // index out of range leaves the stored motion as it is.
    if (auto* s = settings(); s != nullptr && index >= 0 && index < static_cast<int>(cases.size()))
        s->setMotion(cases[static_cast<std::size_t>(index)]);
}

QStringList SettingsModel::motionTitles() const {
    QStringList titles;
    for (const MotionSetting setting : MotionSettings::allCases())
        titles.append(QString::fromStdString(title(setting)));
    return titles;
}

bool SettingsModel::notchIsland() const {
    const auto* s = settings();
    // The stored choice has three states; an undecided one does not equal true and reads as off.
    return s != nullptr && s->notchIsland() == true;
}

void SettingsModel::setNotchIsland(bool on) {
    if (auto* s = settings()) s->setNotchIsland(on);
}

QVariantList SettingsModel::areas() const {
    QVariantList list;
    const auto* s = settings();
    if (s == nullptr) return list;
    // Walks the offered areas, not the disabled set: a switched-off area stays listed with on
    // false, and a disabled area that is not offered gets no row.
    for (const AppArea area : offeredAreas_)
        list.append(QVariantMap{{QStringLiteral("area"), text(toString(area))},
                                {QStringLiteral("title"), text(AreaInfo::title(area))},
                                {QStringLiteral("on"), !s->disabledVezodEdavAreas().contains(area)}});
    return list;
}

QVariantList SettingsModel::categories() const {
    QVariantList list;
    const auto* s = settings();
    if (s == nullptr) return list;
    for (const auto& category : s->listedJunkCategories())
        list.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(category.id)},
                                {QStringLiteral("title"), QString::fromStdString(category.title)},
                                {QStringLiteral("on"), !s->disabledJunkCategories().contains(category.id)}});
    return list;
}

// Answers yes without settings, so a model not yet set does not look like every category being
// off.
bool SettingsModel::scansAnyJunk() const {
    const auto* s = settings();
    return s == nullptr || s->scansAnyJunk();
}

QString SettingsModel::storeRefusal() const {
    const AppSettings* s = settings();
    if (s == nullptr) return {};
    const auto refusal = s->store().refusal();
    return refusal ? QString::fromStdString(*refusal) : QString();
}

QString SettingsModel::scanNote() const {
    const auto* s = settings();
    if (s == nullptr) return {};
    return scanNote(s->vezodEdavAreas(), s->disabledVezodEdavAreas(), s->scansAnyJunk()).value_or(QString());
}

// The order of the cases matters. With covered empty, the first note blames the categories if
// systemJunk is not disabled, and the second speaks of the areas if it is. With other areas
// covered, the third says only that junk is left out.
std::optional<QString> SettingsModel::scanNote(const std::vector<AppArea>& covered,
                                               const std::set<AppArea>& disabled, bool scansAnyJunk) {
    const bool junkOn = !disabled.contains(AppArea::systemJunk);
    if (covered.empty() && junkOn)
        return tr("Vezod Edav hat nichts zu prüfen: Systemmüll ist an, aber alle seine Kategorien sind aus.");
    if (covered.empty()) return tr("Vezod Edav hat nichts zu prüfen, solange alle Bereiche aus sind.");
    if (junkOn && !scansAnyJunk)
        return tr("Vezod Edav lässt den Systemmüll aus, solange alle seine Kategorien aus sind.");
    return std::nullopt;
}

void SettingsModel::setAreaOn(const QString& area, bool on) {
    auto* s = settings();
    // An unknown name is dropped without a notice, so only real areas enter the set.
    const auto parsed = appAreaFromString(area.toStdString());
    if (s == nullptr || !parsed) return;
    // Changes a copy of the whole set and stores it in one write; switching to the state an area
    // already has leaves the set the same.
    auto disabled = s->disabledVezodEdavAreas();
    if (on)
        disabled.erase(*parsed);
    else
        disabled.insert(*parsed);
    s->setDisabledVezodEdavAreas(std::move(disabled));
}

// Same copy and write back as setAreaOn(), but the id goes into the set as given, without a check
// against the listed categories.
void SettingsModel::setCategoryOn(const QString& id, bool on) {
    auto* s = settings();
    if (s == nullptr) return;
    auto disabled = s->disabledJunkCategories();
    if (on)
        disabled.erase(id.toStdString());
    else
        disabled.insert(id.toStdString());
    s->setDisabledJunkCategories(std::move(disabled));
}

void SettingsModel::switchAllCategoriesOn() {
    // An empty set also drops ids that no switch shows, unlike setCategoryOn().
    if (auto* s = settings()) s->setDisabledJunkCategories({});
}

// With options 5, 10 and 20, a current 10 returns them as they are, while 7 gives 5, 7, 10, 20;
// the picker can then show a stored value outside its own list.
std::vector<std::int64_t> SettingsModel::offeredThresholds(std::int64_t current,
                                                           const std::vector<std::int64_t>& options) {
    if (std::find(options.begin(), options.end(), current) != options.end()) return options;
    std::vector<std::int64_t> offered{current};
    offered.insert(offered.end(), options.begin(), options.end());
    std::stable_sort(offered.begin(), offered.end());
    return offered;
}

bool SettingsModel::warnsLowSpace() const {
    const auto* s = settings();
    return s != nullptr && s->warnsLowSpace();
}

void SettingsModel::setWarnsLowSpace(bool value) {
    if (auto* s = settings()) s->setWarnsLowSpace(value);
}

qint64 SettingsModel::lowSpaceThreshold() const {
    const auto* s = settings();
    return s != nullptr ? s->lowSpaceThreshold() : 0;
}

void SettingsModel::setLowSpaceThreshold(qint64 value) {
    if (auto* s = settings()) s->setLowSpaceThreshold(value);
}

// The list depends on the current threshold, so it is announced with changed() rather than being
// constant.
QVariantList SettingsModel::lowSpaceOptions() const {
    return thresholdOptions(lowSpaceThreshold(), AlertThresholds::freeSpace());
}

bool SettingsModel::warnsFastShrink() const {
    const auto* s = settings();
    return s != nullptr && s->warnsFastShrink();
}

void SettingsModel::setWarnsFastShrink(bool value) {
    if (auto* s = settings()) s->setWarnsFastShrink(value);
}

bool SettingsModel::warnsFullTrash() const {
    const auto* s = settings();
    return s != nullptr && s->warnsFullTrash();
}

void SettingsModel::setWarnsFullTrash(bool value) {
    if (auto* s = settings()) s->setWarnsFullTrash(value);
}

qint64 SettingsModel::trashThreshold() const {
    const auto* s = settings();
    return s != nullptr ? s->trashThreshold() : 0;
}

void SettingsModel::setTrashThreshold(qint64 value) {
    if (auto* s = settings()) s->setTrashThreshold(value);
}

QVariantList SettingsModel::trashOptions() const {
    return thresholdOptions(trashThreshold(), AlertThresholds::trashSize());
}

bool SettingsModel::remindsVezodEdav() const {
    const auto* s = settings();
    return s != nullptr && s->remindsVezodEdav();
}

void SettingsModel::setRemindsVezodEdav(bool value) {
    if (auto* s = settings()) s->setRemindsVezodEdav(value);
}

// Index and title share the order of ReminderIntervals::allCases(), as with motion(); the 0 given
// without settings is also the first case's index.
int SettingsModel::reminderInterval() const {
    const auto* s = settings();
    if (s == nullptr) return 0;
    const auto& cases = ReminderIntervals::allCases();
    return static_cast<int>(std::find(cases.begin(), cases.end(), s->reminderInterval()) - cases.begin());
}

void SettingsModel::setReminderInterval(int index) {
    const auto& cases = ReminderIntervals::allCases();
    if (auto* s = settings(); s != nullptr && index >= 0 && index < static_cast<int>(cases.size()))
        s->setReminderInterval(cases[static_cast<std::size_t>(index)]);
}

QStringList SettingsModel::reminderTitles() const {
    QStringList titles;
    for (const ReminderInterval interval : ReminderIntervals::allCases())
        titles.append(QString::fromStdString(title(interval)));
    return titles;
}

bool SettingsModel::warnsHeavyChrome() const {
    const auto* s = settings();
    return s != nullptr && s->warnsHeavyChrome();
}

void SettingsModel::setWarnsHeavyChrome(bool value) {
    if (auto* s = settings()) s->setWarnsHeavyChrome(value);
}

bool SettingsModel::hidesAppleApps() const {
    const auto* s = settings();
    return s != nullptr && s->hidesAppleApps();
}

void SettingsModel::setHidesAppleApps(bool value) {
    if (auto* s = settings()) s->setHidesAppleApps(value);
}

} // namespace kestrane::ui

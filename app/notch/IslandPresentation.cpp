#include "app/notch/IslandPresentation.h"

namespace kestrane::ui {

namespace {
template <class... F> struct Cases : F... { using F::operator()...; };
} // namespace

QString warningName(IslandWarning warning) {
    switch (warning) {
    case IslandWarning::lowDisk:
        return QStringLiteral("lowDisk");
    case IslandWarning::fullTrash:
        return QStringLiteral("fullTrash");
    case IslandWarning::memoryPressure:
        return QStringLiteral("memoryPressure");
    }
    return {};
}

QString IslandPeek::kindName() const {
    switch (kind) {
    case Kind::keepAwake:
        return QStringLiteral("keepAwake");
    case Kind::scan:
        return QStringLiteral("scan");
    case Kind::cleaning:
        return QStringLiteral("cleaning");
    }
    return {};
}

IslandAlertStyle IslandAlert::style() const {
    return std::visit(Cases{
                          [](const ScanDone& s) {
                              return s.found.value_or(0) > 0 ? IslandAlertStyle::attention
                                                             : IslandAlertStyle::calm;
                          },
                          [](const Cleaned&) { return IslandAlertStyle::calm; },
                          [](const Warning& w) {
                              return w.warning == IslandWarning::memoryPressure ? IslandAlertStyle::calm
                                                                                : IslandAlertStyle::attention;
                          },
                          [](const Sample&) { return IslandAlertStyle::sample; },
                      },
                      kind);
}

double IslandAlert::displayTime() const {
    constexpr double times[] = {2.0, 3.0, 5.0};
    return times[static_cast<int>(style())];
}

bool IslandAlert::sameSlot(const IslandAlert& other) const {
    if (kind.index() != other.kind.index()) return false;
    const auto* mine = std::get_if<Warning>(&kind);
    const auto* theirs = std::get_if<Warning>(&other.kind);
    return mine == nullptr || mine->warning == theirs->warning;
}

QString IslandAlert::kindName() const {
    constexpr const char* names[] = {"scanDone", "cleaned", "warning", "sample"};
    return QLatin1String(names[kind.index()]);
}

QVariant IslandAlert::foundValue() const {
    const auto* scan = std::get_if<ScanDone>(&kind);
    return scan != nullptr && scan->found ? QVariant::fromValue<qint64>(*scan->found) : QVariant();
}

qint64 IslandAlert::freedBytes() const {
    const auto* cleaned = std::get_if<Cleaned>(&kind);
    return cleaned != nullptr ? cleaned->freed : 0;
}

QString IslandAlert::warningText() const {
    const auto* warning = std::get_if<Warning>(&kind);
    return warning != nullptr ? warningName(warning->warning) : QString();
}

QVariant IslandAlert::warningValue() const {
    const auto* warning = std::get_if<Warning>(&kind);
    return warning != nullptr && warning->value ? QVariant::fromValue<qint64>(*warning->value) : QVariant();
}

QString IslandAlert::styleName() const {
    constexpr const char* names[] = {"sample", "calm", "attention"};
    return QLatin1String(names[static_cast<int>(style())]);
}

QString IslandPresentation::kindName() const {
    constexpr const char* names[] = {"peek", "alert", "rest", "nudged", "open", "intro"};
    return QLatin1String(names[static_cast<int>(which)]);
}

bool IslandPresentation::operator==(const IslandPresentation& other) const {
    if (which != other.which) return false;
    if (which == Case::peek) return peek == other.peek;
    if (which == Case::alert) return alert == other.alert;
    return true;
}

} // namespace kestrane::ui

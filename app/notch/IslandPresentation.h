#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <variant>

namespace kestrane::ui {

// The three conditions the island warns of, in this order.
enum class IslandWarning { lowDisk, fullTrash, memoryPressure };
inline constexpr IslandWarning allIslandWarnings[] = {IslandWarning::lowDisk, IslandWarning::fullTrash,
                                                      IslandWarning::memoryPressure};
QString warningName(IslandWarning warning);

// A short notice that an activity started or progressed.
struct IslandPeek {
    Q_GADGET
    Q_PROPERTY(QString kind READ kindName)
    Q_PROPERTY(qint64 serial MEMBER serial)

public:
    enum class Kind { keepAwake, scan, cleaning };
    Kind kind = Kind::keepAwake;
    qint64 serial = 0;

    QString kindName() const;
    bool operator==(const IslandPeek&) const = default;
};

enum class IslandAlertStyle { sample, calm, attention };

// A result or a warning the island announces for a while.
struct IslandAlert {
    Q_GADGET
    Q_PROPERTY(QString id READ idText)
    // "scanDone", "cleaned", "warning" or "sample".
    Q_PROPERTY(QString kind READ kindName)
    // scanDone: the junk found (undefined when unknown); cleaned: the bytes freed; warning: the
    // reading (undefined without one).
    Q_PROPERTY(QVariant found READ foundValue)
    Q_PROPERTY(qint64 freed READ freedBytes)
    Q_PROPERTY(QString warning READ warningText)
    Q_PROPERTY(QVariant value READ warningValue)
    // "sample", "calm" or "attention".
    Q_PROPERTY(QString style READ styleName)
    Q_PROPERTY(double displayTime READ displayTime)

public:
    struct ScanDone {
        std::optional<std::int64_t> found;
        bool operator==(const ScanDone&) const = default;
    };
    struct Cleaned {
        std::int64_t freed = 0;
        bool operator==(const Cleaned&) const = default;
    };
    struct Warning {
        IslandWarning warning = IslandWarning::lowDisk;
        std::optional<std::int64_t> value;
        bool operator==(const Warning&) const = default;
    };
    struct Sample {
        bool operator==(const Sample&) const = default;
    };
    using Kind = std::variant<ScanDone, Cleaned, Warning, Sample>;

    QUuid id;
    Kind kind = Sample{};

    // A new alert with a fresh id.
    static IslandAlert make(Kind kind) { return {QUuid::createUuid(), std::move(kind)}; }

    IslandAlertStyle style() const;
    double displayTime() const;
    // Two alerts of one slot replace each other: both scanDone, both cleaned, both samples, or
    // warnings of the same condition.
    bool sameSlot(const IslandAlert& other) const;

    QString idText() const { return id.toString(QUuid::WithoutBraces); }
    QString kindName() const;
    QVariant foundValue() const;
    qint64 freedBytes() const;
    QString warningText() const;
    QVariant warningValue() const;
    QString styleName() const;
    bool operator==(const IslandAlert&) const = default;
};

// What the island shows: exactly one of six presentations.
struct IslandPresentation {
    Q_GADGET
    // "peek", "alert", "rest", "nudged", "open" or "intro".
    Q_PROPERTY(QString kind READ kindName)
    Q_PROPERTY(kestrane::ui::IslandPeek peek MEMBER peek)
    Q_PROPERTY(kestrane::ui::IslandAlert alert MEMBER alert)

public:
    enum class Case { peek, alert, rest, nudged, open, intro };
    Case which = Case::rest;
    IslandPeek peek;
    IslandAlert alert;

    static IslandPresentation of(Case which) { return {which, {}, {}}; }
    static IslandPresentation showing(IslandPeek peek) { return {Case::peek, peek, {}}; }
    static IslandPresentation showing(IslandAlert alert) { return {Case::alert, {}, std::move(alert)}; }
    bool is(Case c) const { return which == c; }
    QString kindName() const;

    // The payload counts only for the case that carries it.
    bool operator==(const IslandPresentation& other) const;
};

} // namespace kestrane::ui

Q_DECLARE_METATYPE(kestrane::ui::IslandPeek)
Q_DECLARE_METATYPE(kestrane::ui::IslandAlert)
Q_DECLARE_METATYPE(kestrane::ui::IslandPresentation)

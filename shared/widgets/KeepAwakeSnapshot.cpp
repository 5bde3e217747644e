/*
 * Keeps at most one keep-awake session in a JSON file and judges whether it still counts. Writing
 * goes from toJson through encode to an atomic write; reading goes through readOwnFile, parse and
 * fromJson, and running() then decides whether the stored session is live. A holder is recognised
 * by comparing start times, so the recorded one and the one looked up later must both come from
 * Holder::startTime. Dates lose their fractions on the way to the file, which is why the
 * comparison before a write uses storedForm.
 */
#include "shared/widgets/KeepAwakeSnapshot.h"

#include "platform/Processes.h"
#include "shared/suitefiles/JsonText.h"
#include "shared/suitefiles/SuiteFile.h"
#include "shared/widgets/WidgetSummary.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

namespace kestrane {

namespace {

// Unset optional members are left out rather than written as null; sessionFrom reads both forms as
// unset.
nlohmann::json sessionJson(const KeepAwakeSnapshot::Session& session) {
    nlohmann::json json = nlohmann::json::object();
    json["started"] = JsonText::isoDate(session.started);
    if (session.end) json["end"] = JsonText::isoDate(*session.end);
    if (session.appName) json["appName"] = *session.appName;
    json["frontmostOnly"] = session.frontmostOnly;
    json["keepsDisplayAwake"] = session.keepsDisplayAwake;
    json["isHolding"] = session.isHolding;
    if (session.holder) json["holder"] = {{"pid", session.holder->pid}, {"start", session.holder->start}};
    return json;
}

// Keys it does not know are ignored. A pid of zero or less still decodes, but startTime finds
// nothing for it, so isRunning reports such a holder as gone.
KeepAwakeSnapshot::Session sessionFrom(const nlohmann::json& json) {
    JsonText::object(json, "session");
    KeepAwakeSnapshot::Session session;
    session.started = JsonText::date(JsonText::requiredField(json, "started"), "started");
    if (const auto* end = JsonText::optionalField(json, "end")) session.end = JsonText::date(*end, "end");
    if (const auto* name = JsonText::optionalField(json, "appName"))
        session.appName = JsonText::text(*name, "appName");
    session.frontmostOnly =
        JsonText::boolean(JsonText::requiredField(json, "frontmostOnly"), "frontmostOnly");
    session.keepsDisplayAwake =
        JsonText::boolean(JsonText::requiredField(json, "keepsDisplayAwake"), "keepsDisplayAwake");
    session.isHolding = JsonText::boolean(JsonText::requiredField(json, "isHolding"), "isHolding");
    if (const auto* holder = JsonText::optionalField(json, "holder")) {
        JsonText::object(*holder, "holder");
        session.holder =
            KeepAwakeSnapshot::Holder{JsonText::int32(JsonText::requiredField(*holder, "pid"), "pid"),
                                      JsonText::int64(JsonText::requiredField(*holder, "start"), "start")};
    }
    return session;
}

} // namespace

std::optional<std::int64_t> KeepAwakeSnapshot::Holder::startTime(std::int32_t pid,
                                                                 const Processes& processes) {
    if (pid < 1) return std::nullopt;
    const auto started = processes.startTicks(pid);
    const long perSecond = Processes::clockTicksPerSecond();
    // Also keeps the divisions below from dividing by zero.
    if (!started || perSecond <= 0) return std::nullopt;
    const std::uint64_t ticks = *started;
    const auto rate = static_cast<std::uint64_t>(perSecond);
    // Whole seconds and the remaining ticks are scaled separately, because multiplying the full
    // tick count by a million could overflow. At 100 ticks per second, 12345 ticks give 123 s and
    // 45 ticks, so 123000000 + 450000 = 123450000 microseconds.
    return static_cast<std::int64_t>(ticks / rate) * 1'000'000 +
           static_cast<std::int64_t>(ticks % rate) * 1'000'000 / perSecond;
}

std::optional<std::int64_t> KeepAwakeSnapshot::Holder::startTime(std::int32_t pid) {
    return startTime(pid, Processes::live());
}

std::optional<KeepAwakeSnapshot::Holder> KeepAwakeSnapshot::Holder::current() {
    const auto pid = static_cast<std::int32_t>(::getpid());
    const auto start = startTime(pid);
    if (!start) return std::nullopt;
    return Holder{pid, *start};
}

bool KeepAwakeSnapshot::Holder::isRunning(const Processes& processes) const {
    const auto found = startTime(pid, processes);
    // Exact equality is enough because the conversion is pure integer arithmetic: the same ticks
    // give the same number. A process whose start cannot be read counts as not running.
    return found && *found == start;
}

bool KeepAwakeSnapshot::Holder::isRunning() const {
    return isRunning(Processes::live());
}

std::optional<KeepAwakeSnapshot::Session>
KeepAwakeSnapshot::running(Clock::time_point now, std::optional<Clock::time_point> bootedAt,
                           const std::function<bool(const Holder&)>& holderRuns) const {
    if (!session) return std::nullopt;
    // A session whose end equals now is already over; one without an end does not expire by time.
    if (session->end && !(*session->end > now)) return std::nullopt;
    if (session->holder) {
        // The holder's start counts from this boot, so a holder that runs proves the session
        // belongs to this boot; the wall-clock start and boot time both move when the clock is
        // stepped and cannot be compared then.
        const bool runs = holderRuns ? holderRuns(*session->holder) : session->holder->isRunning();
        return runs ? session : std::nullopt;
    }
    // Reached only without a holder. When the boot time is unknown, the session is kept.
    if (bootedAt && session->started < *bootedAt) return std::nullopt;
    return session;
}

nlohmann::json KeepAwakeSnapshot::toJson() const {
    nlohmann::json json = nlohmann::json::object();
    if (session) json["session"] = sessionJson(*session);
    return json;
}

KeepAwakeSnapshot KeepAwakeSnapshot::fromJson(const nlohmann::json& json) {
    JsonText::object(json, "keep-awake");
    KeepAwakeSnapshot snapshot;
    // A missing or null session gives a valid, empty snapshot, which differs from the nothing that
    // decode returns for a malformed text.
    if (const auto* session = JsonText::optionalField(json, "session"))
        snapshot.session = sessionFrom(*session);
    return snapshot;
}

// Catching DecodeError covers bad syntax and bad fields alike, because parse converts the
// library's exceptions to it.
std::optional<KeepAwakeSnapshot> KeepAwakeSnapshot::decode(std::string_view text) {
    try {
        return fromJson(JsonText::parse(text));
    } catch (const JsonText::DecodeError&) {
        return std::nullopt;
    }
}

std::optional<KeepAwakeSnapshot> KeepAwakeSnapshot::read(const std::filesystem::path& file) {
    const auto bytes = WidgetSummary::readOwnFile(file);
    if (!bytes) return std::nullopt;
    return decode(*bytes);
}

void KeepAwakeSnapshot::write(const std::filesystem::path& file) const {
    SuiteFile::writeAtomically(file, JsonText::encode(toJson()));
}

void KeepAwakeSnapshot::write(int folder) const {
    SuiteFile::writeAtomically(folder, std::string(fileName), JsonText::encode(toJson()));
}

KeepAwakeSnapshot KeepAwakeSnapshot::storedForm() const {
    // Works on a copy, so the snapshot in memory keeps its fractions of a second.
    KeepAwakeSnapshot stored = *this;
    if (stored.session) {
        stored.session->started = JsonText::wholeSeconds(stored.session->started);
        if (stored.session->end) stored.session->end = JsonText::wholeSeconds(*stored.session->end);
    }
    return stored;
}

bool KeepAwakeSnapshot::writeIfChanged(const std::filesystem::path& file) const {
    const KeepAwakeSnapshot stored = storedForm();
    // A missing or malformed file reads as nothing, which equals no snapshot, so it gets written,
    // even when this snapshot is empty. Comparing the uncut dates would cause a write on every
    // call whenever they carry fractions.
    if (read(file) == stored) return false;
    stored.write(file);
    return true;
}

} // namespace kestrane

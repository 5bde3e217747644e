/*
 * Encodes storage snapshots and free-space samples as JSON, decodes them again, and keeps each
 * list in its own file. A change runs in one fixed path: take the shared lock, read the old list
 * through readList, alter it in memory, then replace the whole file through write. The Read
 * outcome steers that path, because an empty list alone does not tell a new file from one that
 * could not be read. Decoding is all or nothing: one bad record rejects the whole list. The
 * encode, decode and thinning functions touch neither files nor the lock.
 */
#include "engine/storage/StorageHistory.h"

#include "platform/PrivateFolder.h"
#include "platform/UserFolders.h"
#include "shared/suitefiles/SuiteFile.h"
#include "shared/widgets/WidgetSummary.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unicode/calendar.h>
#include <unicode/timezone.h>

namespace kestrane {

namespace {

using json = nlohmann::json;
using Date = StorageHistory::Date;

// One mutex serves both files and every StorageHistory object, since an object holds nothing but a
// path. It is not recursive: code that holds it must not call load, record or noteFree.
std::mutex& historyLock() {
    static std::mutex lock;
    return lock;
}

// Whole seconds and the fraction apart, so a date of 2025 keeps its milliseconds both ways.
double secondsOf(Date date) {
    // Rounding down keeps the fraction between 0 and 1 before 1970 too: -0.25 s becomes whole -1
    // and fraction 0.75.
    const auto whole = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch());
    const auto fraction = date.time_since_epoch() - whole;
    return static_cast<double>(whole.count()) + std::chrono::duration<double>(fraction).count();
}

// Undoes secondsOf by the same split. The fraction is rounded to the nearest clock tick, not cut,
// because a double seldom holds it exactly and cutting could land one tick early.
Date dateOf(double seconds) {
    const double whole = std::floor(seconds);
    const auto fraction = std::chrono::round<Date::duration>(std::chrono::duration<double>(seconds - whole));
    return Date(std::chrono::seconds(static_cast<std::int64_t>(whole)) + fraction);
}

// What reading one file found.
enum class Read { fine, missing, failed, undecodable };

// The list type comes from what `decode` returns, an optional vector, so one function serves both
// files. Each return sets `outcome`, and the list is empty unless that is Read::fine. A caller
// that goes on to write must look at `outcome` first.
template <class Decode> auto readList(const std::filesystem::path& file, Decode&& decode, Read& outcome) {
    using List = typename std::invoke_result_t<Decode, std::string_view>::value_type;
    std::string text;
    try {
        // Read only in the suite's own folder: another account's readings are none of the user's.
        const PrivateFolder folder = PrivateFolder::hold(file.parent_path(), false);
        if (!folder.held()) {
            // A missing folder counts like a missing file, so a first record can go ahead; a
            // folder refused for another reason counts as failed, which keeps the writers from
            // replacing data they never saw.
            outcome = folder.missing() ? Read::missing : Read::failed;
            return List{};
        }
        SuiteFile::Stamp ignored;
        text = SuiteFile::readAll(folder.fd(), file.filename().string(), 0, ignored);
    } catch (const SuiteFile::IoError& error) {
        // Only ENOENT means there is nothing stored yet. Another error, such as EACCES, may hide a
        // good file.
        outcome = error.errorNumber() == ENOENT ? Read::missing : Read::failed;
        return List{};
    }
    auto decoded = decode(text);
    outcome = decoded ? Read::fine : Read::undecodable;
    return decoded ? std::move(*decoded) : List{};
}

// Writes a list as the file formats say; failures leave the previous file as it was.
void write(const std::filesystem::path& file, const std::string& bytes) {
    const PrivateFolder folder = PrivateFolder::hold(file.parent_path(), true);
    if (!folder.held()) return;
    try {
        // Mode 0600 lets only the owner read and write the file. An error is swallowed here, so
        // record and noteFree do not learn that nothing was stored.
        SuiteFile::writeAtomically(folder.fd(), file.filename().string(), bytes, 0600);
    } catch (const SuiteFile::IoError&) {
    }
}

// True for signed and unsigned JSON integers, false for a number written with a fraction: 5
// passes, 5.0 does not.
bool isInteger(const json& value) {
    return value.is_number_integer();
}

} // namespace

StorageHistory::Calendar StorageHistory::Calendar::current() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string text;
    id.toUTF8String(text);
    return Calendar{text};
}

// Compares era, year and day of the year as the calendar of this zone sees them. With
// Europe/Berlin in winter, 22:30 and 23:30 UTC are different days, since the second is already
// 00:30 local time. An ICU error answers false, so record then keeps a snapshot rather than
// dropping it.
bool StorageHistory::Calendar::sameDay(Date a, Date b) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)),
                                      icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return false;
    const auto day = [&](Date date) {
        // ICU counts in milliseconds, hence the factor 1000. Its calls do nothing once `status`
        // holds a failure, so the single check after both days is enough.
        calendar->setTime(secondsOf(date) * 1000.0, status);
        return std::tuple(calendar->get(UCAL_ERA, status), calendar->get(UCAL_YEAR, status),
                          calendar->get(UCAL_DAY_OF_YEAR, status));
    };
    const auto first = day(a);
    const auto second = day(b);
    return U_SUCCESS(status) && first == second;
}

StorageHistory::StorageHistory(std::filesystem::path file) : file_(std::move(file)) {}

StorageHistory StorageHistory::live(const std::filesystem::path& home) {
    return StorageHistory(UserFolders::dataHome(home) / WidgetSummary::folderName / fileName);
}

std::string StorageHistory::encode(const std::vector<StorageSnapshot>& snapshots) {
    // Starting from an array matters for an empty list: it is written as [], while a default json
    // value would be written as null, which decodeSnapshots rejects.
    json list = json::array();
    for (const auto& snapshot : snapshots) {
        json folders = json::object();
        for (const auto& [path, bytes] : snapshot.folders)
            folders[path] = bytes;
        json object = {{"date", secondsOf(snapshot.date)},
                       {"free", snapshot.free},
                       {"hadFullAccess", snapshot.hadFullAccess},
                       {"floor", snapshot.floor},
                       {"folders", std::move(folders)}};
        // The key is written only if the snapshot has the list. An empty list becomes [], so
        // "nothing was unreadable" stays distinct from "not recorded" after reading it back.
        if (snapshot.unreadable) object["unreadable"] = *snapshot.unreadable;
        list.push_back(std::move(object));
    }
    // File names need not be valid UTF-8, and the default handler would throw on such a path. With
    // `replace`, the bad bytes become the replacement character and the rest is still stored.
    return list.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string StorageHistory::encode(const std::vector<FreeSpaceSample>& samples) {
    json list = json::array();
    for (const auto& sample : samples)
        list.push_back({{"date", secondsOf(sample.date)}, {"free", sample.free}});
    return list.dump();
}

std::optional<std::vector<StorageSnapshot>> StorageHistory::decodeSnapshots(std::string_view text) {
    // With exceptions turned off, broken text gives a discarded value, which is no array and so
    // ends at the next check.
    const json list = json::parse(text, nullptr, false);
    if (!list.is_array()) return std::nullopt;
    std::vector<StorageSnapshot> snapshots;
    for (const auto& object : list) {
        if (!object.is_object()) return std::nullopt;
        const auto date = object.find("date"), free = object.find("free"),
                   access = object.find("hadFullAccess"), floor = object.find("floor"),
                   folders = object.find("folders");
        // Each end() test stands before the use of its iterator, and the types are settled before
        // the get calls below. The date may be any number; the byte counts must be integers.
        if (date == object.end() || !date->is_number() || free == object.end() || !isInteger(*free) ||
            access == object.end() || !access->is_boolean() || floor == object.end() || !isInteger(*floor) ||
            folders == object.end() || !folders->is_object())
            return std::nullopt;
        StorageSnapshot snapshot{dateOf(date->get<double>()),
                                 free->get<std::int64_t>(),
                                 access->get<bool>(),
                                 floor->get<std::int64_t>(),
                                 {},
                                 std::nullopt};
        for (const auto& [path, bytes] : folders->items()) {
            // A deeper path was not written here; comparing many of them costs far more than their worth.
            if (!isInteger(bytes) || !StorageSnapshot::isWithinStoredDepth(path)) return std::nullopt;
            snapshot.folders[path] = bytes.get<std::int64_t>();
        }
        if (const auto unreadable = object.find("unreadable"); unreadable != object.end()) {
            if (!unreadable->is_array()) return std::nullopt;
            // Created before the loop, so that an empty array gives a list that is present and
            // empty.
            snapshot.unreadable.emplace();
            for (const auto& path : *unreadable) {
                if (!path.is_string() ||
                    !StorageSnapshot::isWithinStoredDepth(path.get_ref<const std::string&>()))
                    return std::nullopt;
                snapshot.unreadable->push_back(path.get<std::string>());
            }
        }
        snapshots.push_back(std::move(snapshot));
    }
    return snapshots;
}

std::optional<std::vector<FreeSpaceSample>> StorageHistory::decodeSamples(std::string_view text) {
    const json list = json::parse(text, nullptr, false);
    if (!list.is_array()) return std::nullopt;
    std::vector<FreeSpaceSample> samples;
    for (const auto& object : list) {
        if (!object.is_object()) return std::nullopt;
        const auto date = object.find("date"), free = object.find("free");
        if (date == object.end() || !date->is_number() || free == object.end() || !isInteger(*free))
            return std::nullopt;
        samples.push_back({dateOf(date->get<double>()), free->get<std::int64_t>()});
    }
    return samples;
}

// Reads both files under one lock, so no write by this process falls between them. The outcome is
// not looked at, as nothing is written back here.
StorageHistory::Contents StorageHistory::load() const {
    const std::lock_guard lock(historyLock());
    Read outcome{};
    Contents contents;
    contents.snapshots = readList(file_, &decodeSnapshots, outcome);
    contents.samples = readList(samplesFile(), &decodeSamples, outcome);
    return contents;
}

void StorageHistory::record(const StorageSnapshot& snapshot, const Calendar& calendar) const {
    const std::lock_guard lock(historyLock());
    Read outcome{};
    auto snapshots = readList(file_, &decodeSnapshots, outcome);
    // A passing read error must not replace the stored snapshots with one.
    if (outcome == Read::failed) return;
    // The undecodable bytes are kept: if they cannot be set aside, the file stays as it is and the
    // new snapshot is not stored. A missing file passes both checks with an empty list.
    if (outcome == Read::undecodable && !SuiteFile::setAside(file_)) return;

    bool first = true;
    // The list is stored in date order, so the first match is the oldest of that day; it stays and
    // the later ones go. With 8:00 and 12:00 stored, recording 18:00 leaves 8:00 and 18:00.
    // `first` is captured by reference because the algorithm may copy the predicate.
    std::erase_if(snapshots, [&](const StorageSnapshot& stored) {
        if (!calendar.sameDay(stored.date, snapshot.date)) return false;
        if (first) {
            first = false;
            return false;
        }
        return true;
    });
    snapshots.push_back(snapshot);
    // Sorting is needed if the clock was set back, and must come before the trimming, which takes
    // the oldest from the front. At equal dates the new snapshot stays behind the stored one.
    std::stable_sort(snapshots.begin(), snapshots.end(),
                     [](const StorageSnapshot& a, const StorageSnapshot& b) { return a.date < b.date; });
    if (snapshots.size() > maximumSnapshots)
        snapshots.erase(snapshots.begin(), snapshots.end() - static_cast<std::ptrdiff_t>(maximumSnapshots));
    write(file_, encode(snapshots));
}

std::optional<std::int64_t> StorageHistory::noteFree(std::int64_t free, Date now) const {
    const std::lock_guard lock(historyLock());
    Read outcome{};
    auto samples = readList(samplesFile(), &decodeSamples, outcome);
    const auto age = [&](const FreeSpaceSample& sample) { return secondsOf(now) - secondsOf(sample.date); };

    // Taken before the new sample is added, so the present value is not compared with itself.
    // Samples dated after `now` are passed over.
    std::optional<std::int64_t> highest;
    for (const auto& sample : samples)
        if (age(sample) <= lossSpan && sample.date <= now)
            highest = std::max(highest.value_or(sample.free), sample.free);

    // An undecodable file gives an empty list, so it is due at once and is set aside only when a
    // sample is about to replace it.
    const bool due = samples.empty() || age(samples.back()) >= 3600;
    const bool writable =
        outcome != Read::failed && (outcome != Read::undecodable || SuiteFile::setAside(samplesFile()));
    if (due && writable) {
        samples.push_back({now, free});
        write(samplesFile(), encode(thinned(samples, now)));
    }
    if (!highest) return std::nullopt;
    // The loss is measured from the highest recent value: with 50 GB at best and 47 GB now it is 3
    // GB, with 52 GB now it is 0.
    return std::max<std::int64_t>(0, *highest - free);
}

// Expects samples in ascending date order. Those older than 90 days go, those of the last 48 hours
// all stay, and between the two a sample must lie at least 6 hours after the last one kept, not
// the last one seen. Old samples at hours 0, 1, 5, 6 and 7 leave 0 and 6.
std::vector<FreeSpaceSample> StorageHistory::thinned(const std::vector<FreeSpaceSample>& samples, Date now) {
    std::vector<FreeSpaceSample> kept;
    for (const auto& sample : samples) {
        const double age = secondsOf(now) - secondsOf(sample.date);
        if (age > 7'776'000) continue;
        if (kept.empty() || age <= 172'800 || secondsOf(sample.date) - secondsOf(kept.back().date) >= 21'600)
            kept.push_back(sample);
    }
    return kept;
}

} // namespace kestrane

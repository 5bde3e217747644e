/*
 * Stores the date and size of the last clean-up in a small JSON file and passes change
 * announcements to in-process observers. Reading holds the parent folder first, opens the file
 * within it and takes a bounded number of bytes before decoding them. writeIfChanged cuts the date
 * to the stored precision, compares it with the file's content and replaces the file only when
 * they differ. Writing announces nothing by itself; postDidChange is a separate call. The observer
 * list is the only state shared between calls.
 */
#include "shared/widgets/WidgetSummary.h"

#include "platform/BoundedRead.h"
#include "platform/ObserverList.h"
#include "platform/PrivateFolder.h"
#include "platform/UserFolders.h"
#include "shared/suitefiles/JsonText.h"
#include "shared/suitefiles/SuiteFile.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace kestrane {

namespace {

// The bytes of this user's own regular file `name` in the held folder, at most the file limit;
// nothing for a link, another account's file or what cannot be read.
std::optional<std::string> ownFileIn(int folder, const std::string& name) {
    const int fd = PrivateFolder::openFile(folder, name, O_RDONLY);
    if (fd < 0) return std::nullopt;
    // Kept in a variable so that the descriptor is closed whether or not the read succeeded.
    auto bytes = BoundedRead::ofDescriptor(fd, WidgetSummary::maximumFileSize);
    ::close(fd);
    return bytes;
}

ObserverList<std::filesystem::path>& observers() {
    // Created on the first call, so registration does not depend on the order in which static
    // objects are initialised.
    static ObserverList<std::filesystem::path> shared;
    return shared;
}

} // namespace

// Read on every call, so the folder always follows the environment the process has now.
std::optional<std::filesystem::path> WidgetSummary::liveFolder() {
    auto base = UserFolders::dataHome();
    // Without a data folder the result is nothing, not a relative path.
    return base ? std::optional(*base / folderName) : std::nullopt;
}

std::optional<std::filesystem::path> WidgetSummary::writableFolder() {
    return liveFolder();
}

nlohmann::json WidgetSummary::toJson() const {
    nlohmann::json json = nlohmann::json::object();
    if (lastCleanup) json["lastCleanup"] = JsonText::isoDate(*lastCleanup);
    // Written even when zero, because fromJson requires the key.
    json["lastFreed"] = lastFreed;
    return json;
}

WidgetSummary WidgetSummary::fromJson(const nlohmann::json& json) {
    JsonText::object(json, "widget");
    WidgetSummary summary;
    if (const auto* date = JsonText::optionalField(json, "lastCleanup"))
        summary.lastCleanup = JsonText::date(*date, "lastCleanup");
    summary.lastFreed = JsonText::int64(JsonText::requiredField(json, "lastFreed"), "lastFreed");
    // A byte count below zero is no size at all, not a size to show.
    if (summary.lastFreed < 0) throw JsonText::DecodeError("lastFreed: Größe unter null");
    return summary;
}

std::optional<WidgetSummary> WidgetSummary::decode(std::string_view text) {
    try {
        // A negative size also raises DecodeError, so it ends as nothing here like any malformed
        // text.
        return fromJson(JsonText::parse(text));
    } catch (const JsonText::DecodeError&) {
        return std::nullopt;
    }
}

std::optional<std::string> WidgetSummary::readOwnFile(const std::filesystem::path& file) {
    // The named object stays alive until ownFileIn has finished with its descriptor.
    const PrivateFolder folder = PrivateFolder::hold(file.parent_path(), false);
    if (!folder.held()) return std::nullopt;
    return ownFileIn(folder.fd(), file.filename().string());
}

std::optional<WidgetSummary> WidgetSummary::read(const std::filesystem::path& file) {
    const auto bytes = readOwnFile(file);
    if (!bytes) return std::nullopt;
    return decode(*bytes);
}

void WidgetSummary::write(const std::filesystem::path& file) const {
    SuiteFile::writeAtomically(file, JsonText::encode(toJson()));
}

WidgetSummary WidgetSummary::storedForm() const {
    WidgetSummary stored = *this;
    if (stored.lastCleanup) stored.lastCleanup = JsonText::wholeSeconds(*stored.lastCleanup);
    return stored;
}

bool WidgetSummary::writeIfChanged(const std::filesystem::path& file) const {
    const WidgetSummary stored = storedForm();
    // A file that is missing or does not decode reads as nothing and never equals a summary, so it
    // is replaced.
    if (read(file) == stored) return false;
    stored.write(file);
    return true;
}

bool WidgetSummary::writeIfChanged(int folder) const {
    const WidgetSummary stored = storedForm();
    // The bytes are tested before they are dereferenced. Reading and writing use the same folder
    // descriptor, so both reach the same folder even if its path is renamed in between.
    if (const auto bytes = ownFileIn(folder, std::string(fileName)); bytes && decode(*bytes) == stored)
        return false;
    SuiteFile::writeAtomically(folder, std::string(fileName), JsonText::encode(stored.toJson()));
    return true;
}

int WidgetSummary::addDidChangeObserver(Observer observer) {
    return observers().add(std::move(observer));
}

void WidgetSummary::removeDidChangeObserver(int token) {
    observers().remove(token);
}

void WidgetSummary::postDidChange(const std::filesystem::path& file) {
    observers().notify(file);
}

} // namespace kestrane

// Times the clean-up history against the plain cost of its file: recording one removal of
// 200,000 items, and loading and recording into a history of 500 entries of 1,000 items, each
// next to writing the same bytes with write() and fsync(). Run in a release build without
// sanitizers.
#include "engine/cleanup/CleanupHistory.h"
#include "engine/cleanup/HistoryDecoder.h"
#include "engine/cleanup/HistoryId.h"
#include "shared/widgets/SuiteFile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrane;
using Clock = std::chrono::steady_clock;

namespace {

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string itemPath(int entry, int item) {
    return "/home/user/Library/Caches/com.example.app" + std::to_string(entry) + "/Cache_Data/f_" +
           std::to_string(item);
}

std::string trashPath(int entry, int item) {
    return "/home/user/.local/share/Trash/files/f_" + std::to_string(entry) + "_" + std::to_string(item);
}

// The cost of the bytes alone: one write() of the whole text and an fsync.
double plainWrite(const fs::path& file, const std::string& bytes) {
    const auto start = Clock::now();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    return millisSince(start);
}

void report(const char* what, double millis, std::uintmax_t bytes) {
    std::printf("%-58s %9.1f ms  %8.2f MB\n", what, millis, static_cast<double>(bytes) / 1e6);
}

} // namespace

int main() {
    char pattern[] = "/tmp/kestrane-history-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const fs::path root = pattern;
    const auto now = std::chrono::system_clock::now();

    // 1. One removal of 200,000 trashed items into an empty history.
    {
        CleanupResult result;
        result.trashed.reserve(200'000);
        for (int i = 0; i < 200'000; ++i) {
            result.trashed.emplace_back(itemPath(0, i), 4096 + i);
            result.trashLocations.emplace(
                itemPath(0, i), TrashPlacement{trashPath(0, i), HistoryItem::FileID{2049, 1'000'000u + i}});
        }
        const auto history = CleanupHistory::at(root / "one/history.json", root / "Trash",
                                                [&] { return std::optional(root / "one"); });
        const auto start = Clock::now();
        history->record(result, AppArea::systemJunk, std::nullopt, std::nullopt, now);
        const double recordMs = millisSince(start);
        const auto size = fs::file_size(history->file());
        report("record 1 entry x 200,000 items (read, encode, write, fsync)", recordMs, size);

        const std::string bytes = SuiteFile::readAll(history->file());
        report("  plain write() + fsync of the same bytes", plainWrite(root / "one/plain.json", bytes),
               bytes.size());
        const auto encodeStart = Clock::now();
        CleanupHistory::Document document;
        document.entries = history->entries();
        const double decodeMs = millisSince(encodeStart);
        const auto encodeOnly = Clock::now();
        const std::string again = CleanupHistory::encode(document);
        report("  of which: encode alone", millisSince(encodeOnly), again.size());
        report("  load it back (read + decode)", decodeMs, size);
    }

    // 2. Loading a history of 500 entries of 1,000 items each.
    {
        CleanupHistory::Document document;
        for (int e = 0; e < 500; ++e) {
            HistoryEntry entry{HistoryId::make(), now, AppArea::systemJunk, "Systemmüll", {}};
            entry.items.reserve(1000);
            for (int i = 0; i < 1000; ++i) {
                HistoryItem item;
                item.id = HistoryId::make();
                item.originalPath = itemPath(e, i);
                item.size = 4096 + i;
                item.outcome = HistoryItem::Outcome::trashed;
                item.trashPath = trashPath(e, i);
                item.fileID = HistoryItem::FileID{2049, static_cast<std::uint64_t>(e) * 1000 + i};
                entry.items.push_back(std::move(item));
            }
            document.entries.push_back(std::move(entry));
        }
        fs::create_directories(root / "many");
        const auto encodeStart = Clock::now();
        const std::string bytes = CleanupHistory::encode(document);
        const double encodeMs = millisSince(encodeStart);
        const auto writeStart = Clock::now();
        SuiteFile::writeAtomically(root / "many/history.json", bytes);
        const double atomicMs = millisSince(writeStart);

        const auto history = CleanupHistory::at(root / "many/history.json", root / "Trash");
        const auto start = Clock::now();
        const auto contents = history->contents();
        const double loadMs = millisSince(start);
        if (contents.entries.size() != 500) return 2;
        report("load 500 entries x 1,000 items (lock, read, decode)", loadMs, bytes.size());
        report("  encode the same document", encodeMs, bytes.size());
        report("  atomic write (temporary file, fsync, rename)", atomicMs, bytes.size());
        report("  plain write() + fsync of the same bytes", plainWrite(root / "many/plain.json", bytes),
               bytes.size());
        {
            const auto decodeStart = Clock::now();
            const auto decoded = HistoryDecoder::decode(bytes);
            const double decodeMs = millisSince(decodeStart);
            if (decoded.entries.size() != 500) return 3;
            report("  of which: decode alone", decodeMs, bytes.size());
        }

        CleanupResult one;
        one.deleted.emplace_back("/home/user/x", 1);
        const auto recordStart = Clock::now();
        history->record(one, AppArea::systemJunk, std::nullopt, std::nullopt, now);
        report("record 1 small entry into that history (decodes it)", millisSince(recordStart),
               fs::file_size(history->file()));
        CleanupResult two;
        two.deleted.emplace_back("/home/user/y", 1);
        const auto againStart = Clock::now();
        history->record(two, AppArea::systemJunk, std::nullopt, std::nullopt, now);
        report("record 1 more (the file is as this store wrote it)", millisSince(againStart),
               fs::file_size(history->file()));
        const auto reloadStart = Clock::now();
        if (history->contents().entries.size() != 500) return 4;
        report("load it again (read, copy of the kept entries)", millisSince(reloadStart),
               fs::file_size(history->file()));
    }

    fs::remove_all(root);
    return 0;
}

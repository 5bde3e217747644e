#include "engine/duplicates/PreviewCache.h"
#include "tests/engine/duplicates/ImageFixture.h"
#include "tests/fixtures/TempDir.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's runtime exports it; this compiler ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace fs = std::filesystem;
using namespace kestrane;
using namespace kestrane::testing;

namespace {

// The real preview maker, counting its calls.
struct CountingMaker {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    PreviewCache::Make make() const {
        return [calls = calls](const fs::path& file) {
            ++*calls;
            return ImagePreview::pngData(file);
        };
    }
};

void setModified(const fs::path& file, long seconds, long nanoseconds) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Bytes this process has allocated and not yet freed: the sanitizer's count where it stands in for
// the allocator, else the allocator's own.
std::int64_t allocatedNow() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<std::int64_t>(::mallinfo2().uordblks);
#endif
}

bool near(std::uint32_t rgb, std::uint32_t wanted) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>(rgb >> shift & 0xff) - static_cast<int>(wanted >> shift & 0xff)) > 40)
            return false;
    return true;
}

} // namespace

TEST(PreviewCache, MakesAPreviewOncePerVersionOfAFile) {
    TempDir dir("previews");
    const fs::path photo = dir / "photo.jpg";
    writeFile(photo, jpeg({400, 300, 1}));
    setModified(photo, 1'600'000'000, 5);
    CountingMaker maker;
    PreviewCache cache(maker.make());
    const auto first = cache.pngData(photo);
    ASSERT_TRUE(first);
    EXPECT_EQ(sizeOf(*first), (std::pair{96, 72}));
    EXPECT_EQ(cache.pngData(photo), first);
    EXPECT_EQ(*maker.calls, 1);
    setModified(photo, 1'600'000'000, 6); // one nanosecond later is another version
    EXPECT_TRUE(cache.pngData(photo));
    EXPECT_EQ(*maker.calls, 2);
    EXPECT_EQ(PreviewCache::keyOf(photo),
              photo.string() + "|" + std::to_string(fs::file_size(photo)) + "|621692800.000000006");
    EXPECT_EQ(PreviewCache::keyOf(dir / "missing.jpg"), (dir / "missing.jpg").string() + "|-1|-1");

    // Too large to read: no preview, and the answer is remembered, so it is not read again.
    const fs::path large = dir / "large.png";
    writeFile(large, png({64, 64, 1}));
    fs::resize_file(large, ImagePreview::maximumSize + 1);
    EXPECT_FALSE(cache.pngData(large));
    EXPECT_FALSE(cache.pngData(large));
    EXPECT_EQ(*maker.calls, 3);

    // Not an image by name; a JPEG in disguise stays unread.
    writeFile(dir / "photo.txt", jpeg({400, 300, 1}));
    EXPECT_FALSE(ImagePreview::pngData(dir / "photo.txt"));
    fs::create_symlink(photo, dir / "link.jpg");
    EXPECT_FALSE(ImagePreview::pngData(dir / "link.jpg"));
}

TEST(ImagePreview, UprightPreviewsAndSvgsThatReachOutside) {
    TempDir dir("previews");
    // Shown upright: red on the left, blue on the right, although stored turned with orientation 6.
    writeFile(dir / "tagged.jpg", twoColourJpeg(800, 600, 0xff0000, 0x0000ff, true));
    const auto preview = ImagePreview::pngData(dir / "tagged.jpg");
    ASSERT_TRUE(preview);
    EXPECT_EQ(sizeOf(*preview), (std::pair{96, 72}));
    EXPECT_TRUE(near(pixelOf(*preview, 5, 36), 0xff0000));
    EXPECT_TRUE(near(pixelOf(*preview, 90, 36), 0x0000ff));

    // An SVG is drawn from its own bytes: the red picture it points to is never read.
    writeFile(dir / "outside/red.jpg", twoColourJpeg(200, 200, 0xff0000, 0xff0000, false));
    writeFile(
        dir / "drawing.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='200' "
        "height='100'><rect width='200' height='100' fill='white'/><image width='200' height='100' "
        "xlink:href='file://" +
            (dir / "outside/red.jpg").string() + "' href='../outside/red.jpg'/></svg>");
    const auto drawing = ImagePreview::pngData(dir / "drawing.svg");
    ASSERT_TRUE(drawing);
    EXPECT_EQ(sizeOf(*drawing), (std::pair{96, 48}));
    EXPECT_TRUE(near(pixelOf(*drawing, 48, 24), 0xffffff));

    // An SVG that claims a gigantic canvas gets nothing.
    writeFile(dir / "huge.svg", std::string("<svg xmlns='http://www.w3.org/2000/svg' width='100000' "
                                            "height='100000'><rect width='10' height='10'/></svg>"));
    EXPECT_FALSE(ImagePreview::pngData(dir / "huge.svg"));
}

TEST(EvictingPreviewStorage, ForgetsTheLeastRecentlyUsedPastTheCostLimit) {
    EvictingPreviewStorage storage;
    const auto entry = std::make_shared<PreviewEntry>(PreviewEntry{PreviewBytes(10, 1)});
    const std::int64_t tenth = EvictingPreviewStorage::costLimit / 10;
    for (int i = 0; i < 10; ++i)
        storage.store(entry, "k" + std::to_string(i), tenth);
    EXPECT_EQ(storage.count(), 10u);
    EXPECT_TRUE(storage.entry("k0")); // now the most recently used
    storage.store(entry, "k10", tenth);
    EXPECT_TRUE(storage.entry("k0"));
    EXPECT_FALSE(storage.entry("k1"));
    EXPECT_EQ(storage.totalCost(), EvictingPreviewStorage::costLimit);
    // Replacing a key does not count it twice; an entry without data still costs its key.
    storage.store(entry, "k10", tenth);
    EXPECT_EQ(storage.count(), 10u);
    EvictingPreviewStorage empty;
    empty.store(std::make_shared<PreviewEntry>(), "a-key", 0);
    EXPECT_EQ(empty.totalCost(), 5);
}

// Files without a preview cost only their keys, yet each remembered outcome holds a key, an entry
// and the bookkeeping around them: a long list of such files must not take more memory than the
// limit allows.
TEST(EvictingPreviewStorage, OutcomesWithoutPreviewsStayWithinTheLimitInMemory) {
    const std::int64_t before = allocatedNow();
    EvictingPreviewStorage storage;
    const std::string folder = "/home/user/Pictures/Urlaub 2024/Tag 3/";
    const auto keyOf = [&](int i) {
        return folder + "IMG_" + std::to_string(i) + ".HEIC|1843226|756123456.123456789";
    };
    constexpr int stored = 150'000;
    for (int i = 0; i < stored; ++i)
        storage.store(std::make_shared<PreviewEntry>(), keyOf(i), 0);
    const std::int64_t held = allocatedNow() - before;
    EXPECT_LE(held, EvictingPreviewStorage::costLimit);
    EXPECT_LE(storage.heldBytes(), EvictingPreviewStorage::costLimit);
    EXPECT_LE(storage.totalCost(), EvictingPreviewStorage::costLimit);
    // Still a cache: the newest outcomes stay, the oldest went first.
    EXPECT_GT(storage.count(), 50'000u);
    EXPECT_TRUE(storage.entry(keyOf(stored - 1)));
    EXPECT_FALSE(storage.entry(keyOf(0)));
}

TEST(PreviewCache, EightThreadsAskAtOnce) {
    TempDir dir("previews");
    for (int i = 0; i < 4; ++i)
        writeFile(dir / ("p" + std::to_string(i) + ".png"), png({300, 200, i}));
    CountingMaker maker;
    PreviewCache cache(maker.make());
    std::vector<std::optional<PreviewBytes>> answers(8);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 3; ++round)
                    answers[static_cast<std::size_t>(t)] =
                        cache.pngData(dir / ("p" + std::to_string(t % 4) + ".png"));
            });
    }
    for (int t = 0; t < 8; ++t) {
        ASSERT_TRUE(answers[static_cast<std::size_t>(t)]);
        EXPECT_EQ(answers[static_cast<std::size_t>(t)], answers[static_cast<std::size_t>(t % 4)]);
    }
    EXPECT_GE(*maker.calls, 4);
    EXPECT_LE(*maker.calls, 8); // at most both askers of a file made it
}

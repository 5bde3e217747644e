#include "app/notch/NotchOccupancyWatch.h"
#include "tests/app/notch/VirtualClock.h"

#include <deque>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

// The watch on a virtual clock over a desktop the test describes: each read waits in `reads` until
// the test answers it with the windows of that moment.
class OccupancyWatch : public ::testing::Test {
protected:
    NotchOccupancyWatch::Desktop desktop() {
        NotchOccupancyWatch::Desktop d;
        d.windows = [this] { return windows; };
        d.windowsLater = [this](std::function<void(std::vector<NotchWindow>)> done) {
            reads.push_back(std::move(done));
        };
        d.screens = [] { return std::vector<QRect>{QRect(0, 0, 1512, 982)}; };
        d.running = [] {
            return std::vector<NotchOccupancy::RunningApp>{{77, "org.example.dock", std::nullopt}};
        };
        d.launched = [](std::int32_t) { return std::optional<NotchOccupancy::Date>(); };
        d.listen = [](NotchOccupancyWatch&) { return std::make_shared<int>(0); };
        d.announce = [](const QString&) {};
        d.uptime = [this] { return clock.now(); };
        return d;
    }

    // Answers the oldest read with the windows of now.
    void answerRead() {
        ASSERT_FALSE(reads.empty());
        auto done = std::move(reads.front());
        reads.pop_front();
        done(windows);
    }

    const NotchWindow cover{77, 25, QRectF(600, 0, 300, 40), 1.0, false, std::nullopt};
    testing::VirtualClock clock;
    std::vector<NotchWindow> windows;
    std::deque<std::function<void(std::vector<NotchWindow>)>> reads;
    bool wanted = true;
    int changes = 0;
    NotchOccupancyWatch watch{clock, [] { return std::optional(QRectF(656, 0, 200, 32)); },
                              [this] { return wanted; }, desktop()};
};

TEST_F(OccupancyWatch, LaterLooksReplaceThoseWithinTheirHorizon) {
    watch.start();
    EXPECT_EQ(watch.pendingLooks(), 3u);
    clock.advance(1); // the 0.3 s look read
    answerRead();
    watch.look({0.3, 1.5, 3.0});
    EXPECT_EQ(watch.pendingLooks(), 3u) << "the looks due 0.5 s and 2 s later lie inside the new horizon";
    watch.look({0.3});
    EXPECT_EQ(watch.pendingLooks(), 3u) << "the earlier 0.3 s look is replaced, the later ones stay";
    watch.look({4.0});
    EXPECT_EQ(watch.pendingLooks(), 1u);
}

TEST_F(OccupancyWatch, ReadsNeverOverlapAndStaleAnswersAreDropped) {
    watch.changed = [this] { ++changes; };
    windows = {cover};
    watch.activated();
    watch.activated();
    watch.activated();
    ASSERT_EQ(reads.size(), 1u);
    answerRead();
    EXPECT_TRUE(watch.state.yields);
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(reads.size(), 1u) << "several triggers during a read cause one more read";
    // The controller writes the state while that read is out: its answer no longer counts.
    windows.clear();
    watch.state = {true, watch.state.generation + 1};
    answerRead();
    EXPECT_TRUE(watch.state.yields);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(reads.empty());
    watch.activated();
    answerRead();
    EXPECT_FALSE(watch.state.yields);
    EXPECT_EQ(changes, 2);
}

TEST_F(OccupancyWatch, OnlyChangesThatCanMoveTheAnswerCauseALook) {
    const NotchOccupancyWatch::Apps other{{4242, std::nullopt}};
    const NotchOccupancyWatch::Apps ours{{watch.ownPID, std::nullopt}};
    struct Case {
        const char* what;
        bool yields;
        NotchOccupancyWatch::Apps started, ended;
        bool looks;
    };
    for (const Case& c :
         {Case{"a quit while not yielding", false, {}, other, false},
          Case{"a quit while yielding", true, {}, other, true},
          Case{"a launch while not yielding", false, other, {}, true},
          Case{"a launch while yielding", true, other, {}, false},
          Case{"only this process", false, ours, {}, false}, Case{"an empty change", false, {}, {}, true}}) {
        watch.state.yields = c.yields;
        watch.noticed(c.started, c.ended);
        EXPECT_EQ(watch.pendingLooks() > 0, c.looks) << c.what;
        clock.advance(5);
        while (!reads.empty())
            answerRead();
    }
    // Busy (a look pending), either side of a change that matters counts.
    watch.state.yields = false;
    watch.look({3.0});
    watch.noticed({}, other);
    EXPECT_EQ(watch.pendingLooks(), 3u);
}

TEST_F(OccupancyWatch, CopiesAndTheWishDecideWhetherToLook) {
    watch.islandChangedBy(watch.ownSender);
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(watch.pendingLooks(), 0u);
    watch.islandChangedBy(QStringLiteral("4242"));
    EXPECT_EQ(reads.size(), 1u) << "another copy's island: a read at once";
    EXPECT_EQ(watch.pendingLooks(), 2u);
    answerRead();
    wanted = false;
    clock.advance(2);
    EXPECT_TRUE(reads.empty()) << "pending looks read nothing once the island is not wanted";
    watch.look({0, 0.3});
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(watch.pendingLooks(), 0u);
}

} // namespace
} // namespace kestrane::ui

#include "app/notch/NotchOccupancy.h"

#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using namespace NotchOccupancy;
using namespace std::chrono_literals;

constexpr std::int32_t own = 100;
const QRectF notch(656, 0, 200, 32);
const std::vector<QRect> screens{QRect(0, 0, 1512, 982), QRect(1512, 0, 1920, 1080)};

NotchWindow window(std::int32_t pid, int layer, QRectF frame = QRectF(606, 0, 300, 40), double alpha = 1) {
    return {pid, layer, frame, alpha, false, std::nullopt};
}

TEST(NotchOccupancyTest, AnotherAppsWindowOverTheNotchCentreMakesTheIslandYield) {
    const std::vector<RunningApp> running{
        {own, "app.kestrane.Kestrane.dev", {}}, {200, "org.example.Dock", {}}, {300, "com.apple.Finder", {}}};
    struct WindowCase {
        NotchWindow window;
        bool yields;
        const char* why;
    };
    const WindowCase cases[] = {
        {window(200, 25), true, "a dock window"},
        {window(200, 24), false, "below the menu's layer"},
        {window(200, 101), true, "a notification"},
        {window(300, 25), false, "the system's own app"},
        {window(own, 25), false, "our own window"},
        {window(400, 25), false, "no running app owns it"},
        {window(200, 25, QRectF(606, 0, 300, 40), 0), false, "invisible"},
        {window(200, 25, QRectF(0, 0, 1512, 40)), false, "as wide as the screen"},
        {window(200, 25, QRectF(0, 0, 1511, 40)), true, "one point narrower"},
        {window(200, 25, QRectF(757, 0, 300, 40)), false, "beside the centre"},
        {window(200, 25, QRectF(456, 0, 300, 40)), false, "ends at the centre"},
    };
    for (const WindowCase& c : cases)
        EXPECT_EQ(answer(notch, {c.window}, screens, running, own, {}), c.yields) << c.why;
    EXPECT_FALSE(answer(std::nullopt, {window(200, 25)}, screens, running, own, {}));
    EXPECT_FALSE(answer(notch, {window(200, 25)}, {}, running, own, {}));
    EXPECT_FALSE(answer(QRectF(5000, 0, 200, 32), {window(200, 25, QRectF(4900, 0, 300, 40))}, screens,
                        running, own, {}));
}

TEST(NotchOccupancyTest, OfTwoCopiesTheOlderKeepsTheNotch) {
    const Date launched = Date() + 1000s;
    const auto copy = [&](std::int32_t pid, std::optional<Date> at) {
        return std::vector<RunningApp>{{own, "app.kestrane.Kestrane.dev", launched},
                                       {pid, "app.kestrane.Kestrane", at}};
    };
    EXPECT_TRUE(answer(notch, {window(50, 25)}, screens, copy(50, launched - 1s), own, launched));
    EXPECT_FALSE(answer(notch, {window(50, 25)}, screens, copy(50, launched + 1s), own, launched));
    EXPECT_TRUE(answer(notch, {window(50, 25)}, screens, copy(50, launched), own, launched));
    EXPECT_FALSE(answer(notch, {window(150, 25)}, screens, copy(150, launched), own, launched));
    EXPECT_TRUE(answer(notch, {window(150, 25)}, screens, copy(150, std::nullopt), own, launched))
        << "an unknown launch counts as long ago";
    // A younger copy's window is passed over; another app's window behind it still counts.
    const std::vector<RunningApp> both{{own, "app.kestrane.Kestrane.dev", launched},
                                       {150, "app.kestrane.Kestrane.mas", launched + 5s},
                                       {200, "org.example.Bar", {}}};
    EXPECT_TRUE(answer(notch, {window(150, 25), window(200, 25)}, screens, both, own, launched));
}

TEST(NotchOccupancyTest, OnlyChangesOfOtherAppsMatter) {
    EXPECT_TRUE(changeMatters({}, own));
    EXPECT_FALSE(changeMatters({{own, "org.example.Own"}, {7, "com.apple.Safari"}}, own));
    EXPECT_TRUE(changeMatters({{7, "com.apple.Safari"}, {8, std::nullopt}}, own));
    EXPECT_TRUE(changeMatters({{9, "org.example.Bar"}}, own));
}

} // namespace
} // namespace kestrane::ui

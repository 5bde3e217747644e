// Times the system-junk screen from pressing scan to the category list shown,
// next to the engine's scan alone over the same rules, in the same run, over a
// generated home of junk files.
//
//   cleanup_screen_bench [--home DIR] [--files N] [--rounds N] [--remove]
//
// The home (Library/Caches and Library/Logs of many apps) is generated once and
// reused. Runs under QApplication; without a display it uses the offscreen
// platform. Run it in a release build without sanitizers.
#include "app/cleanup/CleanupModel.h"
#include "bench/support/CommandLine.h"
#include "bench/support/GeneratedHome.h"
#include "bench/support/ScanContexts.h"
#include "engine/cleanup/Cleaner.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/junk/JunkCatalog.h"
#include "engine/junk/JunkScanner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

kestrane::ScanContext contextOver(const fs::path& home, const fs::path& root) {
    kestrane::ScanContext context = kestrane::bench::scanContextOver(home, root);
    // No process table is read: the figures measure the scan, not this machine's
    // processes.
    context.runningApps = kestrane::RunningApps::only({});
    return context;
}

} // namespace

int main(int argc, char** argv) {
    fs::path base = "/tmp/kestrane-screen-bench";
    int files = 200'000;
    int rounds = 3;
    bool remove = false;
    kestrane::bench::CommandLine("cleanup_screen_bench [--home DIR] [--files N] [--rounds N] [--remove]")
        .path("--home", base)
        .number("--files", files, 0)
        .number("--rounds", rounds, 1)
        .flag("--remove", remove)
        .parse(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);

    const fs::path home = base / "home";
    const fs::path root = base / "root";
    std::size_t total = static_cast<std::size_t>(files);
    if (!fs::exists(home)) {
        std::printf("Generating %d junk files in %s ...\n", files, home.c_str());
        // Folders of 200 files each, alternating between caches and logs: every file is junk.
        total =
            kestrane::bench::GeneratedHome::generate(home, {"Library/Caches", "Library/Logs"}, total, 200);
    }
    fs::create_directories(root);

    const std::vector<kestrane::JunkRule> rules = kestrane::JunkCatalog::cleanupRules();
    const kestrane::ScanContext context = contextOver(home, root);
    const kestrane::JunkScanner scanner(home, root, std::chrono::system_clock::now(), {},
                                        std::set<std::string>{}, {}, std::vector<std::string>{},
                                        std::set<std::string>{});
    const auto all = [](const std::string&) { return true; };
    // A warm-up pass so every round reads from the page cache.
    (void)scanner.scan(rules, {}, context, all, {});

    std::vector<double> engineTimes;
    std::size_t offered = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        const auto categories = scanner.scan(rules, {}, context, all, {});
        engineTimes.push_back(seconds(Clock::now() - start));
        offered = 0;
        for (const auto& category : categories)
            offered += category.items.size();
    }

    // The screen: the model the system-junk screen uses and a list view of its
    // categories.
    kestrane::ui::CleanupModel model(rules, {}, kestrane::AppArea::systemJunk, context, nullptr);
    QQuickView view;
    view.rootContext()->setContextProperty(QStringLiteral("junk"), &model);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(800, 600);
    view.setSource(QUrl(QStringLiteral("data:text/plain,") +
                        QString::fromLatin1(QUrl::toPercentEncoding(
                            QStringLiteral("import QtQuick\n"
                                           "ListView { objectName: 'list'; model: junk.categoryList;"
                                           " delegate: Text { required property string title; text: title; "
                                           "height: 24 } }")))));
    if (view.status() != QQuickView::Ready) {
        std::fprintf(stderr, "The list view did not load.\n");
        return 1;
    }
    view.show();
    QQuickItem* list = view.rootObject();

    std::vector<double> screenTimes;
    for (int r = 0; r < rounds; ++r) {
        bool started = false;
        bool shown = false;
        QEventLoop loop;
        // Shown: the scan ended, the list holds every category, and a frame with it
        // was drawn.
        auto check = [&] {
            if (started && !model.isBusy() && model.hasScanned() &&
                list->property("count").toInt() == model.categoryCount())
                shown = true;
        };
        const auto busy = QObject::connect(&model, &kestrane::ui::CleanupModel::busyChanged, [&] {
            if (model.isBusy()) started = true;
            check();
            if (shown) view.update();
        });
        const auto frame = QObject::connect(&view, &QQuickWindow::frameSwapped, [&] {
            if (shown) loop.quit();
        });
        const auto start = Clock::now();
        model.scan();
        started = started || model.isBusy();
        loop.exec();
        screenTimes.push_back(seconds(Clock::now() - start));
        QObject::disconnect(busy);
        QObject::disconnect(frame);
    }

    const double engine = *std::min_element(engineTimes.begin(), engineTimes.end());
    const double screen = *std::min_element(screenTimes.begin(), screenTimes.end());
    std::printf("Files in the home:                  %zu\n", total);
    std::printf("Engine scan alone (%zu rules):      %.3f s (best of %d), %zu "
                "items offered\n",
                rules.size(), engine, rounds, offered);
    std::printf("Screen, scan pressed to list shown: %.3f s (best of %d), %d "
                "categories listed\n",
                screen, rounds, model.categoryCount());
    std::printf("Screen vs engine:                   %.2fx the engine's time\n", screen / engine);
    if (remove) fs::remove_all(base);
    return 0;
}

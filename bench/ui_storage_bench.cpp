// Times Zidiv Ired from starting a scan of a root to its first rows shown, next to the engine's
// index alone and `du -s -B1 -x`, in one run over one generated home.
//
//   ui_zidiv_ired_bench [--home DIR] [--files N] [--rounds N]
//
// The home (1,000,000 small files by default) is generated once and reused. Runs under
// QApplication; without a display it uses the offscreen platform. Goal: the model adds at most
// 10 % to the index. Run it in a release build without sanitizers.
#include "app/storage/ZidivIredModel.h"
#include "bench/support/GeneratedHome.h"
#include "engine/cleanup/Cleaner.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/storage/DirectoryIndex.h"

#include <QApplication>
#include <QEventLoop>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

kestrane::ScanContext contextOver(const fs::path& home) {
    kestrane::SafetyPolicy policy(home, std::vector<fs::path>{}, std::nullopt, {});
    return kestrane::ScanContext{
        .home = home,
        .systemRoot = "/",
        .cleaner = kestrane::Cleaner(policy,
                                     [](const fs::path&) -> std::optional<fs::path> { return std::nullopt; }),
        .history = nullptr,
        .iCloud = nullptr,
        .extensionSystem = nullptr,
    };
}

} // namespace

int main(int argc, char** argv) {
    fs::path home = "/tmp/kestrane-zidiv-ired-bench/home";
    std::size_t files = 1'000'000;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--home") home = argv[i + 1];
        if (arg == "--files") files = static_cast<std::size_t>(std::max(0L, std::atol(argv[i + 1])));
        if (arg == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);

    if (!fs::exists(home / ".generated")) {
        std::printf("Generating %zu files in %s ...\n", files, home.c_str());
        kestrane::bench::GeneratedHome::generate(home, {"Documents", "Projects", "Library/Caches", "Music"},
                                                 files, 200);
        std::FILE* marker = std::fopen((home / ".generated").c_str(), "w");
        if (marker) std::fclose(marker);
    }
    const kestrane::ScanContext context = contextOver(home);
    // A warm-up pass so every round reads from the page cache.
    (void)kestrane::DirectoryIndex::build(home, home);

    std::vector<double> engine, du, screen;
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        const auto index = kestrane::DirectoryIndex::build(home, home);
        engine.push_back(seconds(Clock::now() - start));

        const std::string command = "du -s -B1 -x '" + home.string() + "' > /dev/null";
        start = Clock::now();
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "du failed\n");
        du.push_back(seconds(Clock::now() - start));
    }

    // The screen: the Zidiv Ired model and a list view of its rows.
    kestrane::ui::ZidivIredModel model(context);
    QQuickView view;
    view.rootContext()->setContextProperty(QStringLiteral("browser"), &model);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(800, 600);
    view.setSource(
        QUrl(QStringLiteral("data:text/plain,") +
             QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral(
                 "import QtQuick\n"
                 "ListView { model: browser.entryList;"
                 " delegate: Text { required property string name; text: name; height: 24 } }")))));
    if (view.status() != QQuickView::Ready) {
        std::fprintf(stderr, "The list view did not load.\n");
        return 1;
    }
    view.show();
    QQuickItem* list = view.rootObject();
    for (int r = 0; r < rounds; ++r) {
        QEventLoop loop;
        bool started = false;
        bool listed = false;
        // Rows of this round: the shown folder was listed after the scan began.
        QObject::connect(&model, &kestrane::ui::ZidivIredModel::entriesChanged, &loop,
                         [&] { listed = started; });
        auto check = [&] {
            if (started && listed && !model.isBusy() && list->property("count").toInt() > 0 &&
                list->property("count").toInt() == static_cast<int>(model.entries().size()))
                loop.quit();
        };
        QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, check);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, check);
        poll.start(1);
        const auto start = Clock::now();
        started = true;
        model.scanHome();
        loop.exec();
        screen.push_back(seconds(Clock::now() - start));
    }

    const double index = median(engine);
    const double shown = median(screen);
    std::printf("home: %s (%zu files)\n", home.c_str(), files);
    std::printf("engine index alone:   %.3f s (median of %d)\n", index, rounds);
    std::printf("du -s -B1 -x:         %.3f s\n", median(du));
    std::printf("Zidiv Ired to rows:   %.3f s\n", shown);
    std::printf("model over engine:    %+.1f %% (goal: at most +10 %%)\n", (shown / index - 1) * 100);
    return 0;
}

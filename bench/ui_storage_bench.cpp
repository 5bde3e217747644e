// Times two storage screens in one run: Zidiv Ired from starting a scan of a root to its first rows
// shown, next to the engine's index alone and `du -s -B1 -x`, over one generated home; and the
// duplicates model from its scan to the flattened rows shown, next to the duplicate finder alone
// and `jdupes -r`, over a generated tree of groups of copies.
//
//   ui_storage_bench [--home DIR] [--files N] [--tree DIR] [--groups N] [--rounds N]
//
// The home (1,000,000 small files by default) and the tree (5,000 groups of two or three copies
// of 4 to 64 KiB, with as many files of their own) are generated once and reused. Runs under
// QApplication; without a display it uses the offscreen platform. Goal: each model adds at most
// 10 % to its engine. Run it in a release build without sanitizers.
#include "app/storage/DuplicatesModel.h"
#include "app/storage/ZidivIredModel.h"
#include "bench/support/ChildRun.h"
#include "bench/support/CommandLine.h"
#include "bench/support/GeneratedHome.h"
#include "bench/support/ScanContexts.h"
#include "engine/cleanup/Cleaner.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/duplicates/DuplicateFinder.h"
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
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

using kestrane::bench::median;

// Groups of identical files of 4 to 64 KiB, two or three files each, beside files of their own of
// the same lengths, spread over a few hundred folders.
void generateTree(const fs::path& tree, std::size_t groups) {
    std::mt19937_64 random(7);
    std::vector<char> content;
    const auto write = [&](const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
    };
    for (std::size_t group = 0; group < groups; ++group) {
        content.resize(4096 + random() % (60 * 1024));
        for (char& byte : content)
            byte = static_cast<char>(random());
        const std::size_t copies = 2 + group % 2;
        for (std::size_t copy = 0; copy < copies; ++copy)
            write(tree / ("folder" + std::to_string((group * 7 + copy * 131) % 300)) /
                  ("g" + std::to_string(group) + "-" + std::to_string(copy) + ".bin"));
        content.back() = static_cast<char>(content.back() + 1);
        write(tree / ("own" + std::to_string(group % 100)) / ("u" + std::to_string(group) + ".bin"));
    }
}

// Runs the event loop until `done` holds, checking after every frame and every millisecond.
template <class Done> void waitFor(QQuickView& view, Done done) {
    QEventLoop loop;
    auto check = [&] {
        if (done()) loop.quit();
    };
    QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, check);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(1);
    loop.exec();
}

// A list view of a model's rows, the way the screens show them.
bool showList(QQuickView& view, QObject* rows) {
    view.rootContext()->setContextProperty(QStringLiteral("rows"), rows);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(800, 600);
    view.setSource(QUrl(QStringLiteral("data:text/plain,") +
                        QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral(
                            "import QtQuick\n"
                            "ListView { model: rows;"
                            " delegate: Text { required property string name; text: name; height: "
                            "24 } }")))));
    if (view.status() != QQuickView::Ready) return false;
    view.show();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    fs::path home = "/tmp/kestrane-zidiv-ired-bench/home";
    std::size_t files = 1'000'000;
    fs::path tree = "/tmp/kestrane-duplicates-screen-bench/home";
    std::size_t groups = 5'000;
    int rounds = 3;
    kestrane::bench::CommandLine(
        "ui_storage_bench [--home DIR] [--files N] [--tree DIR] [--groups N] [--rounds N]")
        .path("--home", home)
        .path("--tree", tree)
        .number("--groups", groups, std::size_t{1})
        .number("--files", files)
        .number("--rounds", rounds, 1)
        .parse(argc, argv);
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
    const kestrane::ScanContext context = kestrane::bench::scanContextOver(home, "/");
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
    if (!showList(view, model.entryList())) {
        std::fprintf(stderr, "The list view did not load.\n");
        return 1;
    }
    QQuickItem* list = view.rootObject();
    for (int r = 0; r < rounds; ++r) {
        bool started = false;
        bool listed = false;
        // Rows of this round: the shown folder was listed after the scan began.
        const auto connection = QObject::connect(&model, &kestrane::ui::ZidivIredModel::entriesChanged,
                                                 [&] { listed = started; });
        const auto start = Clock::now();
        started = true;
        model.scanHome();
        waitFor(view, [&] {
            return started && listed && !model.isBusy() && list->property("count").toInt() > 0 &&
                   list->property("count").toInt() == static_cast<int>(model.entries().size());
        });
        screen.push_back(seconds(Clock::now() - start));
        QObject::disconnect(connection);
    }

    // The duplicates: the finder alone, jdupes, and the model to its rows in a list view.
    if (!fs::exists(tree / ".generated")) {
        std::printf("Generating %zu groups in %s ...\n", groups, tree.c_str());
        generateTree(tree, groups);
        std::FILE* marker = std::fopen((tree / ".generated").c_str(), "w");
        if (marker) std::fclose(marker);
    }
    const kestrane::ScanContext treeContext = kestrane::bench::scanContextOver(tree, "/");
    std::size_t found = kestrane::DuplicateFinder::scan(tree, std::nullopt, 1024).size();
    std::vector<double> finder, jdupes, duplicates;
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        found = kestrane::DuplicateFinder::scan(tree, std::nullopt, 1024).size();
        finder.push_back(seconds(Clock::now() - start));

        const std::string command = "jdupes -r -q '" + tree.string() + "' > /dev/null";
        start = Clock::now();
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "jdupes failed\n");
        jdupes.push_back(seconds(Clock::now() - start));
    }
    kestrane::ui::DuplicatesModel copies(treeContext, nullptr);
    QQuickView copiesView;
    if (!showList(copiesView, copies.rows())) {
        std::fprintf(stderr, "The list view did not load.\n");
        return 1;
    }
    QQuickItem* copiesList = copiesView.rootObject();
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        copies.scan();
        waitFor(copiesView, [&] {
            return !copies.isBusy() && copies.rows()->count() > 0 &&
                   copiesList->property("count").toInt() == copies.rows()->count();
        });
        duplicates.push_back(seconds(Clock::now() - start));
    }

    const double index = median(engine);
    const double shown = median(screen);
    std::printf("home: %s (%zu files)\n", home.c_str(), files);
    std::printf("engine index alone:   %.3f s (median of %d)\n", index, rounds);
    std::printf("du -s -B1 -x:         %.3f s\n", median(du));
    std::printf("Zidiv Ired to rows:   %.3f s\n", shown);
    std::printf("model over engine:    %+.1f %% (goal: at most +10 %%)\n", (shown / index - 1) * 100);
    const double alone = median(finder);
    const double rows = median(duplicates);
    std::printf("tree: %s (%zu groups found, %d rows)\n", tree.c_str(), found, copies.rows()->count());
    std::printf("duplicate finder alone: %.3f s (median of %d)\n", alone, rounds);
    std::printf("jdupes -r:              %.3f s\n", median(jdupes));
    std::printf("duplicates to rows:     %.3f s\n", rows);
    std::printf("model over engine:      %+.1f %% (goal: at most +10 %%)\n", (rows / alone - 1) * 100);
    return 0;
}

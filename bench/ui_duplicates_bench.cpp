// Times the duplicates screen over a home of many small files: from pressing scan to the list shown
// in the screen's own view, next to the duplicate finder alone in the same run, and the longest
// time the GUI thread went without turning its event loop while the screen scanned and showed.
// Then the GUI thread's time for choosing one copy, choosing all and choosing none in that list.
//
//   ui_duplicates_bench [--home DIR] [--files N] [--documents N] [--rounds N]
//
// The home holds N small files (150,000 by default) of 100 to 6,400 bytes in folders of a hundred,
// every third a copy of an earlier one, among ordinary documents of their own (2,000 of 8 kB to
// 2 MB by default); it is generated once and reused while its marker matches. Rounds alternate
// the finder alone (on the main thread, and on a thread of its own as the screen runs it) and the
// screen, so a change in the machine's load touches all alike; figures are medians. A heartbeat
// timer every 5 ms on the GUI thread measures its stalls, beside its gaps while idle (on a loaded
// machine the scheduler alone makes some). Runs under QApplication with the software renderer;
// without a display it uses the offscreen platform. Goal: the screen within 1.5x the finder
// alone, no GUI stall over 50 ms. Run it in a release build.
#include "app/core/IgnoreList.h"
#include "app/core/settings/UserDefaults.h"
#include "app/kit/QmlSetup.h"
#include "app/storage/DuplicatesModel.h"
#include "bench/support/ScanContexts.h"
#include "engine/cleanup/Cleaner.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/duplicates/DuplicateFinder.h"
#include "engine/foundation/SafetyPolicy.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

Q_IMPORT_QML_PLUGIN(Kestrane_KitPlugin)
Q_IMPORT_QML_PLUGIN(Kestrane_StoragePlugin)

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

double loadAverage() {
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = 0;
        std::fclose(file);
    }
    return load;
}

std::string randomBytes(std::mt19937_64& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; at += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + at, &word, std::min<std::size_t>(8, size - at));
    }
    return bytes;
}

void writeAll(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Small files of a few kinds in folders of a hundred, every third a copy of an earlier one, and
// documents of their own beside them.
void generate(const fs::path& home, long files, long documents) {
    static const char* const kinds[] = {".txt", ".md", ".csv", ".json", ".log", ".html", ".xml", ".ini"};
    std::mt19937_64 random(11);
    std::vector<fs::path> originals;
    for (long i = 0; i < files; ++i) {
        const fs::path file = home / "Documents/Notes" / ("d" + std::to_string(i / 100)) /
                              ("note" + std::to_string(i) + kinds[i % 8]);
        if (i % 3 == 2 && !originals.empty()) {
            fs::create_directories(file.parent_path());
            fs::copy_file(originals[random() % originals.size()], file);
            continue;
        }
        writeAll(file, randomBytes(random, 100 + random() % 6301));
        originals.push_back(file);
    }
    static const char* const places[] = {"Documents/Reports", "Downloads", "Desktop", "Pictures/Scans"};
    static const char* const types[] = {".pdf", ".docx", ".zip", ".odt"};
    for (long i = 0; i < documents; ++i)
        writeAll(home / places[i % 4] / ("document" + std::to_string(i) + types[i % 4]),
                 randomBytes(random, 8000 + random() % 2'000'000));
}

// Records the longest gap between the beats of a 5 ms timer on the GUI thread while it runs.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start() {
        longest_ = {};
        last_ = Clock::now();
        timer_.start();
    }
    // The longest gap, counting the one still open.
    Clock::duration stop() {
        timer_.stop();
        return std::max(longest_, Clock::now() - last_);
    }

private:
    QTimer timer_;
    Clock::time_point last_;
    Clock::duration longest_{};
};

// Runs the event loop until `done` holds, checking after every frame and every millisecond.
template <class Done> void waitFor(QQuickWindow& window, Done done) {
    QEventLoop loop;
    auto check = [&] {
        if (done()) loop.quit();
    };
    QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, check);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(1);
    loop.exec();
}

QQuickItem* itemBelow(QQuickItem* root, const QString& name) {
    if (root == nullptr) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = itemBelow(child, name)) return found;
    return nullptr;
}

// The GUI thread's time for one call and the frame it leads to.
template <class Action> double framedMs(QQuickWindow& window, Action action) {
    bool swapped = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    const auto start = Clock::now();
    action();
    window.requestUpdate();
    waitFor(window, [&] { return swapped; });
    QObject::disconnect(connection);
    return seconds(Clock::now() - start) * 1000;
}

} // namespace

int main(int argc, char** argv) {
    fs::path home = "/tmp/kestrane-duplicates-window-bench/home";
    long files = 150'000;
    long documents = 2'000;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--home") home = argv[i + 1];
        if (arg == "--files") files = std::max(1L, std::atol(argv[i + 1]));
        if (arg == "--documents") documents = std::max(0L, std::atol(argv[i + 1]));
        if (arg == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    const std::string marker = std::to_string(files) + " " + std::to_string(documents);
    const auto generated = [&] {
        std::ifstream in(home / ".generated");
        std::string line;
        return std::getline(in, line) && line == marker;
    };
    if (!generated()) {
        std::printf("Generating %ld small files and %ld documents in %s ...\n", files, documents,
                    home.c_str());
        fs::remove_all(home);
        generate(home, files, documents);
        std::ofstream(home / ".generated") << marker << '\n';
    }

    // The screen as the app shows it, with an ignore list of a new user.
    const fs::path settings = home.parent_path() / "settings";
    fs::create_directories(settings);
    fs::remove(settings / "defaults.json");
    kestrane::UserDefaults defaults(settings / "defaults.json");
    kestrane::IgnoreList ignoreList(defaults);
    kestrane::ui::DuplicatesModel model(kestrane::bench::scanContextOver(home, "/"), &ignoreList);
    QQmlEngine engine;
    kestrane::ui::prepareQmlEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import Kestrane.Storage\nDuplicatesView {}",
                      QUrl(QStringLiteral("qrc:/bench/Inline.qml")));
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&model))}}));
    auto* item = qobject_cast<QQuickItem*>(root.get());
    if (item == nullptr) {
        std::fprintf(stderr, "The screen did not load: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow window;
    window.resize(1000, 760);
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(1000, 760));
    window.show();
    waitFor(window, [&] { return window.isExposed(); });

    // A warm-up pass so every round reads from the page cache.
    std::size_t groups = kestrane::DuplicateFinder::scan(home, std::nullopt, 1024).size();
    Heartbeat heartbeat;
    std::vector<double> finder, worker, screen, stalls, idleStalls, loads;
    for (int round = 0; round < rounds; ++round) {
        loads.push_back(loadAverage());
        auto start = Clock::now();
        groups = kestrane::DuplicateFinder::scan(home, std::nullopt, 1024).size();
        finder.push_back(seconds(Clock::now() - start));
        // The finder on a thread of its own, as the screen runs it: the memory allocator serves a
        // thread other than the first from an arena of its own, which costs the finder here.
        start = Clock::now();
        std::thread([&] { (void)kestrane::DuplicateFinder::scan(home, std::nullopt, 1024); }).join();
        worker.push_back(seconds(Clock::now() - start));

        // The GUI thread's longest gap with nothing to do, for two seconds: on a loaded machine the
        // scheduler alone makes gaps, and this is their size now.
        heartbeat.start();
        {
            QEventLoop idle;
            QTimer::singleShot(2000, &idle, &QEventLoop::quit);
            idle.exec();
        }
        idleStalls.push_back(seconds(heartbeat.stop()) * 1000);

        // From the press to the list drawn with its rows.
        QQuickItem* list = itemBelow(item, QStringLiteral("groupList"));
        heartbeat.start();
        start = Clock::now();
        bool drawn = false;
        model.scan();
        const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
            list = list ? list : itemBelow(item, QStringLiteral("groupList"));
            drawn = !model.isBusy() && list && list->isVisible() && model.rows()->count() > 0 &&
                    list->property("count").toInt() == model.rows()->count();
        });
        waitFor(window, [&] { return drawn; });
        screen.push_back(seconds(Clock::now() - start));
        stalls.push_back(seconds(heartbeat.stop()) * 1000);
        QObject::disconnect(connection);
    }

    // Choosing in the long list, as a user clicks: one copy, then all, then none.
    if (model.duplicates().empty()) {
        std::fprintf(stderr, "No groups found.\n");
        return 1;
    }
    const kestrane::DuplicateGroup& first = model.duplicates().front();
    const fs::path copy = first.files.back().item.url();
    heartbeat.start();
    const double one =
        framedMs(window, [&] { model.toggleDuplicate(first.id, copy, !first.selection.isSelected(copy)); });
    const double all = framedMs(window, [&] { model.selectAll(); });
    const double none = framedMs(window, [&] { model.deselectAll(); });
    const double choosingStall = seconds(heartbeat.stop()) * 1000;

    const double alone = median(finder);
    const double shown = median(screen);
    std::printf("home: %s (%ld small files, %ld documents; %zu groups, %d rows)\n", home.c_str(), files,
                documents, groups, model.rows()->count());
    std::printf("load average (1 min) at each round: ");
    for (double load : loads)
        std::printf("%.2f ", load);
    std::printf("\n");
    std::printf("duplicate finder alone:       %.3f s (median of %d)\n", alone, rounds);
    std::printf("screen, scan to list shown:   %.3f s (median of %d)\n", shown, rounds);
    std::printf("finder alone on a thread:     %.3f s (median of %d)\n", median(worker), rounds);
    std::printf("rounds (finder / on a thread / screen s, stall ms): ");
    for (int round = 0; round < rounds; ++round)
        std::printf("%.2f/%.2f/%.2f %.0f  ", finder[round], worker[round], screen[round], stalls[round]);
    std::printf("\n");
    std::printf("screen over finder:           %.2fx (goal: at most 1.5x)\n", shown / alone);
    std::printf("screen over finder on thread: %.2fx\n", shown / median(worker));
    std::printf("longest GUI stall in a scan:  %.1f ms (median of %d; worst %.1f ms; goal: at most 50 ms)\n",
                median(stalls), rounds, *std::max_element(stalls.begin(), stalls.end()));
    std::printf("longest GUI gap when idle:    %.1f ms (median of %d; worst %.1f ms)\n", median(idleStalls),
                rounds, *std::max_element(idleStalls.begin(), idleStalls.end()));
    std::printf("choosing one copy:            %.1f ms to its frame\n", one);
    std::printf("choosing all / none:          %.1f / %.1f ms to their frames\n", all, none);
    std::printf("longest GUI stall choosing:   %.1f ms\n", choosingStall);
    return 0;
}

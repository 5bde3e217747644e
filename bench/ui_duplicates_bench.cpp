// Times the duplicates screen over a home of many small files: from pressing scan to the list shown
// in the screen's own view, next to the duplicate finder alone in the same run, and the longest
// time the GUI thread went without turning its event loop while the screen scanned and showed.
// Then the GUI thread's time for choosing one copy, and for choosing all and none in that list a
// few times over, with its longest stall around each pair.
//
//   ui_duplicates_bench [--home DIR] [--files N] [--documents N] [--rounds N]
//
// The home holds N small files (150,000 by default) of 100 to 6,400 bytes in folders of a hundred,
// every third a copy of an earlier one, among ordinary documents of their own (2,000 of 8 kB to
// 2 MB by default); it is generated once and reused while its marker matches. Rounds alternate
// the finder alone (on the main thread, and on a thread of its own as the screen runs it) and the
// screen, so a change in the machine's load touches all alike; figures are medians. Each side runs
// in a process of its own, this program started anew by a small launcher, and the bench reports
// that process's own peak resident size and user + system time from wait4. Each round shows a new
// screen in a new process, scans once as a user's first scan after the start meets it, then scans
// again, finding what is shown. A heartbeat timer every 5 ms on the GUI thread measures its stalls, beside
// its gaps while idle (on a loaded machine the scheduler alone makes some); each stall is told with its phase
// (the scan, the hand-over of the found groups, the first frame after) and the processor time the GUI thread
// worked in it, which the machine's load does not lengthen. Runs under QApplication with the software
// renderer; without a display it uses the offscreen platform. Goal: the screen within 1.5x the finder alone,
// no GUI stall over 50 ms, the screen's process at most 400 MB at its peak. Run it in a release build.
#include "app/core/IgnoreList.h"
#include "app/core/settings/UserDefaults.h"
#include "app/kit/QmlSetup.h"
#include "app/storage/DuplicatesModel.h"
#include "bench/support/ApartRun.h"
#include "bench/support/ChildRun.h"
#include "bench/support/CommandLine.h"
#include "bench/support/GeneratedHome.h"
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
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

Q_IMPORT_QML_PLUGIN(Kestrane_KitPlugin)
Q_IMPORT_QML_PLUGIN(Kestrane_StoragePlugin)

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using kestrane::bench::median;
using kestrane::bench::randomBytes;
using kestrane::bench::writeAll;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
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

// The GUI thread's own processor time: what it worked in a gap, apart from what the scheduler
// gave to others.
Clock::duration threadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Records the gaps between the beats of a 5 ms timer on the GUI thread while it runs: the longest,
// where it lay, so a stall can be told to a phase of the work, and how much of it the thread
// worked; and the gap the thread worked longest in.
class Heartbeat {
public:
    struct Gap {
        Clock::time_point from;
        Clock::time_point to;
        Clock::duration worked{};
        Clock::duration length() const { return to - from; }
    };

    Heartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { beat(); });
    }
    void start() {
        last_ = Clock::now();
        lastWorked_ = threadTime();
        longest_ = busiest_ = {last_, last_};
        timer_.start();
    }
    // The longest gap, counting the one still open.
    Gap stop() {
        beat();
        timer_.stop();
        return longest_;
    }
    // The gap the thread worked longest in, after `stop`.
    const Gap& busiest() const { return busiest_; }

private:
    void beat() {
        const auto now = Clock::now();
        const auto worked = threadTime();
        const Gap gap{last_, now, worked - lastWorked_};
        if (gap.length() > longest_.length()) longest_ = gap;
        if (gap.worked > busiest_.worked) busiest_ = gap;
        last_ = now;
        lastWorked_ = worked;
    }

    QTimer timer_;
    Clock::time_point last_;
    Clock::duration lastWorked_{};
    Gap longest_;
    Gap busiest_;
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

// The sides measured, each in a process of its own started anew: the finder alone, and the screen.
constexpr const char* finderWord = "--kestrane-finder";
constexpr const char* screenWord = "--kestrane-screen";

// The finder alone on the main thread, then on a thread of its own as the screen runs it (the
// memory allocator serves a thread other than the first from an arena of its own, which costs the
// finder there): "<groups> <seconds on the main thread> <seconds on a thread>".
int finderSide(const fs::path& home) {
    auto start = Clock::now();
    const std::size_t groups = kestrane::DuplicateFinder::scan(home, std::nullopt, 1024).size();
    const double onMain = seconds(Clock::now() - start);
    start = Clock::now();
    std::thread([&] { (void)kestrane::DuplicateFinder::scan(home, std::nullopt, 1024); }).join();
    std::printf("%zu %.6f %.6f\n", groups, onMain, seconds(Clock::now() - start));
    return 0;
}

// What one screen's process measured: a line of figures, then the places of the longest stalls.
struct ScreenFigures {
    std::size_t groups = 0;
    int rows = 0;
    double first = 0, rescan = 0, firstStall = 0, rescanStall = 0, idleGap = 0, handOver = 0, firstFrame = 0;
    double relaid = 0, relaidLeast = 0, one = 0, all = 0, none = 0, allWorst = 0, noneWorst = 0;
    double choosingStall = 0, choosingWorst = 0;
    std::string firstWhere, rescanWhere;
    bool read = false;
};

ScreenFigures readScreenFigures(const std::string& text) {
    ScreenFigures f;
    std::istringstream in(text);
    in >> f.groups >> f.rows >> f.first >> f.rescan >> f.firstStall >> f.rescanStall >> f.idleGap >>
        f.handOver >> f.firstFrame >> f.relaid >> f.relaidLeast >> f.one >> f.all >> f.none >> f.allWorst >>
        f.noneWorst >> f.choosingStall >> f.choosingWorst;
    f.read = static_cast<bool>(in);
    in.ignore(1);
    std::getline(in, f.firstWhere);
    std::getline(in, f.rescanWhere);
    return f;
}

// One screen in a process of its own, as a user's first scan after the app started meets it: the
// screen shown, the GUI thread's idle gaps for two seconds, a first scan and a rescan, then
// choosing in the long list.
int screenSide(int argc, char** argv, const fs::path& home) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The screen as the app shows it, with an ignore list of a new user.
    const fs::path settings = home.parent_path() / ("settings-" + std::to_string(::getpid()));
    fs::create_directories(settings);
    fs::remove(settings / "defaults.json");
    kestrane::UserDefaults defaults(settings / "defaults.json");
    kestrane::IgnoreList ignoreList(defaults);
    QQmlEngine engine;
    kestrane::ui::prepareQmlEngine(engine);
    QQuickWindow window;
    window.resize(1000, 760);
    window.show();
    waitFor(window, [&] { return window.isExposed(); });
    // Objects the screen makes in the background are made between frames, as in the app's windows.
    engine.setIncubationController(window.incubationController());
    // Each round shows a screen of its own, as a user's first scan after the app started meets it:
    // a rescan that finds the same groups keeps the rows and would spare the hand-over measured.
    // Its finder is the live one, marking when it ended on its worker.
    std::atomic<Clock::rep> finderEnded{0};
    struct Screen {
        std::unique_ptr<kestrane::ui::DuplicatesModel> model;
        std::unique_ptr<QObject> root;
        QQuickItem* item = nullptr;
    };
    const auto newScreen = [&](Screen& screen) {
        screen.root.reset();
        auto finders = kestrane::ui::DuplicatesModel::Finders::live();
        finders.identical = [&finderEnded, live = finders.identical](const fs::path& at, const auto& progress,
                                                                     std::stop_token stop) {
            auto found = live(at, progress, std::move(stop));
            finderEnded = Clock::now().time_since_epoch().count();
            return found;
        };
        screen.model = std::make_unique<kestrane::ui::DuplicatesModel>(
            kestrane::bench::scanContextOver(home, "/"), &ignoreList, std::move(finders));
        QQmlComponent component(&engine);
        component.setData("import Kestrane.Storage\nDuplicatesView {}",
                          QUrl(QStringLiteral("qrc:/bench/Inline.qml")));
        screen.root.reset(component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(screen.model.get()))}}));
        screen.item = qobject_cast<QQuickItem*>(screen.root.get());
        if (screen.item == nullptr) {
            std::fprintf(stderr, "The screen did not load: %s\n", qPrintable(component.errorString()));
            return false;
        }
        screen.item->setParentItem(window.contentItem());
        screen.item->setSize(QSizeF(1000, 760));
        bool swapped = false;
        const auto connection =
            QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
        window.requestUpdate();
        waitFor(window, [&] { return swapped; });
        QObject::disconnect(connection);
        return true;
    };

    // One scan on the screen shown, from the press to the list drawn with its rows, marking the end
    // of the finder on its worker, the end of the hand-over of its groups on the GUI thread, and
    // the first frame after.
    Heartbeat heartbeat;
    struct Run {
        double seconds = 0;
        Heartbeat::Gap stall;
        Heartbeat::Gap busiest;
        double handOver = 0;
        double firstFrame = 0;
        std::string where;
    };
    const auto measure = [&](Screen& shown) {
        kestrane::ui::DuplicatesModel& model = *shown.model;
        QQuickItem* list = itemBelow(shown.item, QStringLiteral("groupList"));
        finderEnded = 0;
        std::optional<Clock::time_point> handedOver;
        const auto busy = QObject::connect(&model, &kestrane::ui::JobModel::busyChanged, [&] {
            if (!model.isBusy() && !handedOver) handedOver = Clock::now();
        });
        Run run;
        heartbeat.start();
        const auto start = Clock::now();
        bool drawn = false;
        model.scan();
        const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
            list = list ? list : itemBelow(shown.item, QStringLiteral("groupList"));
            drawn = !model.isBusy() && list && list->isVisible() && model.rows()->count() > 0 &&
                    list->property("count").toInt() == model.rows()->count();
        });
        waitFor(window, [&] { return drawn; });
        const auto end = Clock::now();
        run.seconds = seconds(end - start);
        run.stall = heartbeat.stop();
        run.busiest = heartbeat.busiest();
        QObject::disconnect(connection);
        QObject::disconnect(busy);
        const Clock::time_point ended{Clock::duration(finderEnded.load())};
        const Clock::time_point handed = handedOver.value_or(end);
        run.handOver = seconds(handed - ended) * 1000;
        run.firstFrame = seconds(end - handed) * 1000;
        // The phase the GUI thread was held in: what it was busy with from the gap's start on.
        const auto phase = [&](Clock::time_point at) {
            return at < ended ? "scan" : at < handed ? "hand-over" : "first frame";
        };
        const auto describe = [&](const Heartbeat::Gap& gap) {
            std::string where = phase(gap.from);
            if (std::string(phase(gap.to)) != where) where += std::string(" into ") + phase(gap.to);
            char at[96];
            std::snprintf(at, sizeof at, " at %.2f s, %.0f ms worked", seconds(gap.from - start),
                          seconds(gap.worked) * 1000);
            return where + at;
        };
        run.where = describe(run.stall);
        if (run.busiest.from != run.stall.from)
            run.where +=
                "; most worked: " + std::to_string(std::lround(seconds(run.busiest.length()) * 1000)) +
                " ms in " + describe(run.busiest);
        return run;
    };

    // The GUI thread's longest gap with nothing to do, for two seconds: on a loaded machine the
    // scheduler alone makes gaps, and this is their size now.
    heartbeat.start();
    {
        QEventLoop idle;
        QTimer::singleShot(2000, &idle, &QEventLoop::quit);
        idle.exec();
    }
    const double idleGap = seconds(heartbeat.stop().length()) * 1000;

    // A user's first scan, then the same again, which finds what is shown.
    Screen screenShown;
    if (!newScreen(screenShown)) return 1;
    const Run firstScan = measure(screenShown);
    const Run rescan = measure(screenShown);
    kestrane::ui::DuplicatesModel& model = *screenShown.model;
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
    // All then none, a few times over: each press to its frame, and the GUI thread's longest stall.
    std::vector<double> all, none, choosingStalls;
    for (int again = 0; again < 5; ++again) {
        all.push_back(framedMs(window, [&] { model.selectAll(); }));
        none.push_back(framedMs(window, [&] { model.deselectAll(); }));
        choosingStalls.push_back(seconds(heartbeat.stop().length()) * 1000);
        heartbeat.start();
    }
    heartbeat.stop();

    // The view's share of the hand-over alone: the list told its rows were replaced, as the
    // results arrive, until the frame after.
    std::vector<double> relaid;
    for (int again = 0; again < 9; ++again) {
        const auto start = threadTime();
        model.rows()->reset(model.rows()->count());
        const double made = seconds(threadTime() - start) * 1000;
        relaid.push_back(made);
        framedMs(window, [] {});
    }

    std::error_code ignored;
    fs::remove_all(settings, ignored);
    std::printf(
        "%zu %d %.6f %.6f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f\n%s\n%s\n",
        model.duplicates().size(), model.rows()->count(), firstScan.seconds, rescan.seconds,
        seconds(firstScan.stall.length()) * 1000, seconds(rescan.stall.length()) * 1000, idleGap,
        firstScan.handOver, firstScan.firstFrame, median(relaid),
        *std::min_element(relaid.begin(), relaid.end()), one, median(all), median(none),
        *std::max_element(all.begin(), all.end()), *std::max_element(none.begin(), none.end()),
        median(choosingStalls), *std::max_element(choosingStalls.begin(), choosingStalls.end()),
        firstScan.where.c_str(), rescan.where.c_str());
    return 0;
}

// A figure of every round.
template <class Field> std::vector<double> each(const std::vector<ScreenFigures>& runs, Field field) {
    std::vector<double> out;
    for (const ScreenFigures& run : runs)
        out.push_back(run.*field);
    return out;
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double least(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], finderWord) == 0) return finderSide(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], screenWord) == 0) return screenSide(argc, argv, argv[2]);
    fs::path home = "/tmp/kestrane-duplicates-window-bench/home";
    long files = 150'000;
    long documents = 2'000;
    int rounds = 3;
    kestrane::bench::CommandLine("ui_duplicates_bench [--home DIR] [--files N] [--documents N] [--rounds N]")
        .path("--home", home)
        .number("--files", files, 1L)
        .number("--documents", documents, 0L)
        .number("--rounds", rounds, 1)
        .parse(argc, argv);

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

    // A warm-up pass so every round reads from the page cache, then rounds of the finder alone and
    // the screen, each in a process of its own.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const fs::path output = home.parent_path() / ".side-output";
    (void)kestrane::bench::runApart({self, finderWord, home.string()}, output);
    std::vector<kestrane::bench::ApartRun> finderRuns, screenRuns;
    std::vector<double> finder, worker, loads;
    std::vector<ScreenFigures> screens;
    std::size_t groups = 0;
    for (int round = 0; round < rounds; ++round) {
        loads.push_back(std::atof(kestrane::bench::loadAverage().c_str()));
        finderRuns.push_back(kestrane::bench::runApart({self, finderWord, home.string()}, output));
        double onMain = 0, onThread = 0;
        std::istringstream(kestrane::bench::fileText(output)) >> groups >> onMain >> onThread;
        finder.push_back(onMain);
        worker.push_back(onThread);
        screenRuns.push_back(kestrane::bench::runApart({self, screenWord, home.string()}, output));
        screens.push_back(readScreenFigures(kestrane::bench::fileText(output)));
        if (!screenRuns.back().exited || !screens.back().read) {
            std::fprintf(stderr, "The screen's process failed.\n");
            return 1;
        }
    }
    std::error_code ignored;
    fs::remove(output, ignored);

    const auto processLine = [&](const char* name, const std::vector<kestrane::bench::ApartRun>& runs,
                                 const char* goal) {
        std::vector<double> wall, cpu, peak;
        for (const auto& run : runs) {
            wall.push_back(run.seconds);
            cpu.push_back(run.cpuSeconds);
            peak.push_back(static_cast<double>(run.peakKilobytes) / 1024);
        }
        std::printf("%s wall %.3f s, CPU %.3f s, peak %.1f MB (medians of %d; largest peak %.1f MB)%s\n",
                    name, median(wall), median(cpu), median(peak), rounds, largest(peak), goal);
    };
    const double alone = median(finder);
    const double shown = median(each(screens, &ScreenFigures::first));
    std::printf("home: %s (%ld small files, %ld documents; %zu groups, %d rows)\n", home.c_str(), files,
                documents, groups, screens.back().rows);
    std::printf("load average (1 min) at each round: ");
    for (double load : loads)
        std::printf("%.2f ", load);
    std::printf("\n");
    processLine("finder's process:             ", finderRuns, "");
    processLine("screen's process:             ", screenRuns, " (goal: peak at most 400 MB)");
    std::printf("duplicate finder alone:       %.3f s (median of %d)\n", alone, rounds);
    std::printf("screen, scan to list shown:   %.3f s (median of %d)\n", shown, rounds);
    std::printf("finder alone on a thread:     %.3f s (median of %d)\n", median(worker), rounds);
    std::printf("rounds (finder / on a thread / screen / rescan s): ");
    for (int round = 0; round < rounds; ++round)
        std::printf("%.2f/%.2f/%.2f/%.2f  ", finder[round], worker[round], screens[round].first,
                    screens[round].rescan);
    std::printf("\n");
    std::printf("screen over finder:           %.2fx (goal: at most 1.5x)\n", shown / alone);
    std::printf("screen over finder on thread: %.2fx\n", shown / median(worker));
    const auto firstStalls = each(screens, &ScreenFigures::firstStall);
    const auto rescanStalls = each(screens, &ScreenFigures::rescanStall);
    const auto idleStalls = each(screens, &ScreenFigures::idleGap);
    std::printf("longest GUI stall, first scan: %.1f ms (median of %d; worst %.1f ms; goal: at most 50 ms)\n",
                median(firstStalls), rounds, largest(firstStalls));
    std::printf("longest GUI stall, rescan:     %.1f ms (median of %d; worst %.1f ms)\n",
                median(rescanStalls), rounds, largest(rescanStalls));
    std::printf("longest GUI gap when idle:     %.1f ms (median of %d; worst %.1f ms)\n", median(idleStalls),
                rounds, largest(idleStalls));
    std::printf("first scan's stall over idle gap: %.1f ms (medians)\n",
                median(firstStalls) - median(idleStalls));
    std::printf(
        "first scan: finder's end to the screen idle %.1f ms, then to the list drawn %.1f ms (medians)\n",
        median(each(screens, &ScreenFigures::handOver)), median(each(screens, &ScreenFigures::firstFrame)));
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d longest stalls: first scan %.0f ms in %s\n", round + 1, firstStalls[round],
                    screens[round].firstWhere.c_str());
        std::printf("                         rescan %.0f ms in %s\n", rescanStalls[round],
                    screens[round].rescanWhere.c_str());
    }
    std::printf(
        "list's rows replaced:         %.1f ms worked on the GUI thread (median of %d rounds' medians "
        "of 9; min %.1f ms)\n",
        median(each(screens, &ScreenFigures::relaid)), rounds,
        least(each(screens, &ScreenFigures::relaidLeast)));
    std::printf("choosing one copy:            %.1f ms to its frame (median of %d)\n",
                median(each(screens, &ScreenFigures::one)), rounds);
    std::printf(
        "choosing all / none:          %.1f / %.1f ms to their frames (medians of %d x 5; worst %.1f / "
        "%.1f ms)\n",
        median(each(screens, &ScreenFigures::all)), median(each(screens, &ScreenFigures::none)), rounds,
        largest(each(screens, &ScreenFigures::allWorst)), largest(each(screens, &ScreenFigures::noneWorst)));
    std::printf(
        "longest GUI stall choosing:   %.1f ms (median of %d x 5; worst %.1f ms; goal: at most 50 ms)\n",
        median(each(screens, &ScreenFigures::choosingStall)), rounds,
        largest(each(screens, &ScreenFigures::choosingWorst)));
    return 0;
}

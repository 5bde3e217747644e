/*
 * Builds one large home folder that holds something for many clean-up rules at once, next to data
 * that must survive them. The constructor writes caches, browser data, logs, apps, archives,
 * JavaScript projects and AI models, then a separate system root and a fake process folder. The
 * static lists state what is to be spared and which files belong to a model row, so they have to
 * match what the constructor plants. Other methods turn the same trees into a scan context and
 * into facts about running apps, and FileState takes a snapshot of one file.
 */
#include "tests/engine/junk/RichHomeFixture.h"

#include "engine/uninstaller/BundleProcesses.h"
#include "tests/engine/junk/GitFixture.h"
#include "tests/engine/junk/JunkRuleFixture.h"
#include "tests/engine/junk/ZipFixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane::testing {

namespace fs = std::filesystem;

namespace {

// Initialised from top to bottom, so ollama has to stay above manifests. modelFiles() reads these
// strings and must therefore not be called while statics of other files are still being set up.
const std::string lmStudio = ".lmstudio/models/vendor/";
const std::string ollama = ".ollama/models/";
const std::string manifests = ollama + "manifests/registry.ollama.ai/library/";

// The size is the total length including the four magic bytes: gguf(9000) holds 8996 bytes of
// filler. A size below 4 would wrap around, since the subtraction is unsigned.
std::string gguf(std::size_t size) {
    return "GGUF" + std::string(size - 4, 'w');
}

// The file name joins algorithm and digest with a dash, whereas manifest() writes a colon; the 64
// letters have to agree for a manifest to name the blob.
std::string blobName(char c) {
    return "sha256-" + std::string(64, c);
}

// Config blob c and params blob d are fixed and the model blob varies, which makes c and d shared
// between alpha and beta.
std::string manifest(char modelBlob) {
    const auto layer = [](const char* type, char c) {
        return std::string(R"({"mediaType":")") + type + R"(","digest":"sha256:)" + std::string(64, c) +
               "\"}";
    };
    return R"({"config":)" + layer("application/vnd.docker.container.image.v1+json", 'c') + R"(,"layers":[)" +
           layer("application/vnd.ollama.image.model", modelBlob) + "," +
           layer("application/vnd.ollama.image.params", 'd') + "]}";
}

} // namespace

// Paths relative to the home that a clean-up must leave alone. The constructor plants each one; a
// path listed here but not created could not show that anything survived. Default/Cache/data_0 is
// included because the profile is kept as a whole, its cache too.
const std::vector<std::string>& RichHome::keptFiles() {
    static const std::vector<std::string> files = {
        // A Chromium-style browser that keeps its profile inside the caches folder.
        "Library/Caches/com.vendor.Browser/User Data/Default/Cookies",
        "Library/Caches/com.vendor.Browser/User Data/Default/Login Data",
        "Library/Caches/com.vendor.Browser/User Data/Default/Cache/data_0",
        "Library/Caches/com.vendor.Browser/User Data/Local State",
        // A Firefox-style one.
        "Library/Caches/org.vendor.Fox/Profiles/abc.default/cookies.sqlite",
        "Library/Caches/org.vendor.Fox/Profiles/abc.default/logins.json",
        "Library/Caches/org.vendor.Fox/Profiles/abc.default/cache2/entries/e1",
        "Library/Caches/JetBrains/IntelliJIdea2024.1/LocalHistory/changes.storageData",
        // Passwords and bookmarks of the real profiles: no privacy rule takes them.
        "Library/Application Support/Google/Chrome/Default/Login Data",
        "Library/Application Support/Firefox/Profiles/abc.default/logins.json",
        "Library/Application Support/Firefox/Profiles/abc.default/places.sqlite",
    };
    return files;
}

// Maps the anchor of a model row to the paths that go when this row alone is chosen. A lone model
// stands for its entire folder, a sharded one for its parts, and an Ollama row for its manifests
// and its own model blob. Alpha's key is 7b, the first of its tags in sorted order.
const std::map<std::string, std::vector<std::string>>& RichHome::modelFiles() {
    static const std::map<std::string, std::vector<std::string>> files = {
        {lmStudio + "single", {lmStudio + "single"}},
        {lmStudio + "split/a-00001-of-00002.gguf",
         {lmStudio + "split/a-00001-of-00002.gguf", lmStudio + "split/a-00002-of-00002.gguf"}},
        {lmStudio + "split/other.gguf", {lmStudio + "split/other.gguf"}},
        // The config and parameter blobs are shared by both rows and counted in neither.
        {manifests + "alpha/7b",
         {manifests + "alpha/7b", manifests + "alpha/latest", ollama + "blobs/" + blobName('a')}},
        {manifests + "beta/latest", {manifests + "beta/latest", ollama + "blobs/" + blobName('b')}},
    };
    return files;
}

RichHome::RichHome() {
    // Caches of many apps; a hard-linked pair inside one of them counts once.
    home.sizedFile("Library/Caches/com.example.Editor/Cache.db", 20000);
    const fs::path linked = home.sizedFile("Library/Caches/com.example.Editor/fsCachedData/a", 5000);
    // Gives the same file a second name; adding up both names would count its 5000 bytes twice.
    fs::create_hard_link(linked, home / "Library/Caches/com.example.Editor/fsCachedData/b");
    home.sizedFile("Library/Caches/com.spotify.client/Data/chunk", 12000);
    home.sizedFile("Library/Caches/com.apple.bird/session.db", 3000);
    home.sizedFile("Library/Caches/pip/http/wheel", 9000);
    home.sizedFile("Library/Caches/Firefox/Profiles/xyz.default-release/cache2/entries/e1", 11000);
    // Browsers whose whole profile lies in the caches folder, next to plain caches.
    home.sizedFile("Library/Caches/com.vendor.Browser/User Data/Default/Cookies", 4096);
    home.sizedFile("Library/Caches/com.vendor.Browser/User Data/Default/Login Data", 4096);
    home.sizedFile("Library/Caches/com.vendor.Browser/User Data/Default/Cache/data_0", 30000);
    home.sizedFile("Library/Caches/com.vendor.Browser/User Data/Local State", 500);
    // Lies in User Data but outside the Default profile, so unlike Default/Cache it is missing
    // from keptFiles().
    home.sizedFile("Library/Caches/com.vendor.Browser/User Data/ShaderCache/index", 7000);
    home.sizedFile("Library/Caches/com.vendor.Browser/Crashpad/report", 3000);
    home.sizedFile("Library/Caches/org.vendor.Fox/Profiles/abc.default/cookies.sqlite", 4096);
    home.sizedFile("Library/Caches/org.vendor.Fox/Profiles/abc.default/logins.json", 800);
    home.sizedFile("Library/Caches/org.vendor.Fox/Profiles/abc.default/cache2/entries/e1", 15000);
    home.sizedFile("Library/Caches/org.vendor.Fox/startupCache/scriptCache", 4000);
    home.sizedFile("Library/Caches/JetBrains/IntelliJIdea2024.1/LocalHistory/changes.storageData", 8192);
    home.sizedFile("Library/Caches/JetBrains/IntelliJIdea2024.1/caches/content.dat", 6000);

    // Sandboxed apps.
    home.sizedFile("Library/Containers/com.example.Notes/Data/Library/Caches/com.example.Notes/db", 6000);
    home.sizedFile("Library/Containers/com.example.Notes/Data/Library/Caches/com.apple.bird/x", 2000);
    home.sizedFile("Library/Containers/com.example.Notes/Data/Library/Logs/notes.log", 2000);
    home.sizedFile("Library/Containers/com.example.Sandboxed/Data/Library/Caches/blob", 5000);

    // Chromium family and an Electron app in Application Support.
    const std::string chrome = "Library/Application Support/Google/Chrome/";
    home.sizedFile(chrome + "ShaderCache/s", 8000);
    home.sizedFile(chrome + "GrShaderCache/g", 4000);
    home.sizedFile(chrome + "Default/GPUCache/data_1", 5000);
    home.sizedFile(chrome + "Default/Service Worker/CacheStorage/abc/x", 9000);
    home.sizedFile(chrome + "Default/Cookies", 4096);
    home.sizedFile(chrome + "Default/Login Data", 4096);
    home.sizedFile(chrome + "Default/History", 8192);
    home.sizedFile(chrome + "Default/Web Data", 4096);
    home.sizedFile(chrome + "Default/Sessions/Session_1", 3000);
    home.sizedFile("Library/Application Support/Microsoft Edge/Profile 1/GPUCache/x", 3000);
    home.sizedFile("Library/Application Support/Slack/Cache/c", 5000);
    home.sizedFile("Library/Application Support/Slack/Code Cache/js/x", 6000);
    home.sizedFile("Library/Application Support/Slack/GPUCache/y", 2000);
    home.sizedFile("Library/Application Support/Slack/Service Worker/CacheStorage/zz/x", 3000);
    const std::string firefox = "Library/Application Support/Firefox/Profiles/abc.default/";
    // Of these five, places.sqlite and logins.json are in keptFiles(); the other three are not.
    for (const char* name :
         {"cookies.sqlite", "formhistory.sqlite", "places.sqlite", "logins.json", "sessionstore.jsonlz4"})
        home.sizedFile(firefox + name, 4096);
    home.sizedFile("Library/Application "
                   "Support/com.apple.sharedfilelist/com.apple.LSSharedFileList.RecentDocuments.sfl3",
                   1000);
    home.sizedFile("Library/Preferences/com.apple.LaunchServices.QuarantineEventsV2", 6000);

    // Logs, Xcode output.
    home.sizedFile("Library/Logs/app.log", 3000);
    home.sizedFile("Library/Logs/com.example.Editor/editor.log", 2000);
    home.sizedFile("Library/Logs/DiagnosticReports/crash1.ips", 2000);
    home.sizedFile("Library/Developer/Xcode/DerivedData/MyApp-abc/Build/obj", 20000);

    // Installed apps; three of them run (see the process folder below).
    home.app("Applications", "Viewer", "app.test.Viewer", "2.0");
    // The paths of the three bundles are kept for the process links at the end; Viewer is
    // installed but does not run.
    const fs::path editor = home.app("Applications", "Editor", "com.example.Editor", "1.0");
    const fs::path chromeApp = home.app("Applications", "Google Chrome", "com.google.Chrome");
    const fs::path xcode = home.app("Applications", "Xcode", "com.apple.dt.Xcode");

    // Downloads: an image, a ZIP of an installed app, a ZIP of a newer one, leftovers.
    home.sizedFile("Downloads/Tool.dmg", 10000);
    // The apps to be zipped are built in a tree of their own, so they do not lie in the home as
    // unpacked bundles. It is needed just until the archives are written.
    MacTree stage;
    stage.app("same", "Viewer", "app.test.Viewer", "2.0");
    stage.sizedFile("same/Viewer.app/Contents/Resources/data", 20000);
    stage.app("newer", "Editor", "com.example.Editor", "3.0");
    // Viewer.app is named relative to the staging folder, while the target in the home is given by
    // its full path. Version 2.0 equals the installed one, whereas Editor 3.0 below is ahead of
    // the installed 1.0.
    zipIn(stage / "same", {"-r", (home / "Downloads/Viewer.zip").string(), "Viewer.app"});
    zipIn(stage / "newer", {"-r", (home / "Downloads/Editor-3.0.zip").string(), "Editor.app"});
    home.sizedFile("Downloads/movie.mp4.crdownload", 7000);
    home.age("Downloads/movie.mp4.crdownload", 10);
    home.sizedFile("Downloads/report.pdf", 5000);
    home.age("Downloads/report.pdf", 120);
    home.sizedFile("Downloads/fresh.txt", 1000);

    // JavaScript projects left alone for months: one whose node_modules git does not track, one
    // whose node_modules is committed, one outside any repository.
    GitFixture git{gitHome_.path()};
    const std::vector<std::string> projects = {"Projects/web", "Projects/vendored", "Projects/loose"};
    for (const auto& project : projects) {
        home.file(project + "/package.json", "{}");
        home.file(project + "/package-lock.json", "{}");
        // Not aged further down: dates inside node_modules do not decide whether a project is
        // idle, so ageing the two JSON files is enough.
        home.sizedFile(project + "/node_modules/dep/index.js", 10000);
        home.sizedFile(project + "/node_modules/dep/lib/util.js", 6000);
    }
    git.init(home / "Projects/web");
    git.commit(home / "Projects/web", {"package.json", "package-lock.json"});
    git.init(home / "Projects/vendored");
    git.commit(home / "Projects/vendored", {"package.json", "package-lock.json", "node_modules"});
    for (const auto& project : projects)
        for (const char* name : {"/package.json", "/package-lock.json"})
            home.age(project + name, 120);

    // Local models: LM Studio folders and an Ollama store whose rows share blobs.
    home.file(lmStudio + "single/model.gguf", gguf(30000));
    home.file(lmStudio + "single/README.md", "notes");
    home.file(lmStudio + "split/a-00001-of-00002.gguf", gguf(20000));
    home.file(lmStudio + "split/a-00002-of-00002.gguf", gguf(20000));
    home.file(lmStudio + "split/other.gguf", gguf(9000));
    const std::map<char, std::string> blobs = {
        {'a', gguf(40000)}, {'b', gguf(30000)}, {'c', "config"}, {'d', std::string(5000, 'p')}};
    for (const auto& [c, content] : blobs) {
        home.file(ollama + "blobs/" + blobName(c), content);
        // A blob written a moment ago could pass for a running download if no manifest named it;
        // the older date rules that out.
        home.age(ollama + "blobs/" + blobName(c), 1);
    }
    home.file(manifests + "alpha/latest", manifest('a'));
    home.file(manifests + "alpha/7b", manifest('a'));
    home.file(manifests + "beta/latest", manifest('b'));

    // The system root, measured but never preselected.
    system.sizedFile("Library/Caches/com.apple.xyz/c", 4000);
    system.sizedFile("Library/Logs/DiagnosticReports/kernel.panic", 2000);
    system.sizedFile("private/var/log/system.log", 3000);

    // The process folder: Google Chrome, Xcode and the editor run as this user.
    const std::string uid = std::to_string(::getuid());
    int pid = 100;
    for (const auto& [bundle, name] : std::vector<std::pair<fs::path, std::string>>{
             {chromeApp, "Google Chrome"}, {xcode, "Xcode"}, {editor, "Editor"}}) {
        const std::string folder = std::to_string(pid++);
        // The four Uid fields are real, effective, saved and filesystem id, as in Linux's /proc.
        // They carry the current user because runningFacts() asks for the processes of getuid().
        processes.file(folder + "/status",
                       "Name:\tx\nUid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid + "\n");
        // Ties the process to its bundle through the path of the program inside Contents/MacOS.
        processes.symlink(folder + "/exe", bundle / "Contents/MacOS" / name);
        // Present but empty, so the process has no open files to report.
        processes.folder(folder + "/fd");
    }
}

// Starts from the simulated context for the home and then sets the system root to the fixture's
// own, so that system paths lead to the planted files.
ScanContext RichHome::quietContext() const {
    ScanContext context = simulatedContext(home.root(), std::set<std::string>{});
    context.systemRoot = system.root();
    return context;
}

JunkScanner::Facts RichHome::runningFacts() const {
    JunkScanner::Facts facts;
    const auto apps = BundleProcesses::runningApps(processes.root(), ::getuid());
    // EXPECT records a failure without leaving the function, hence the second test before
    // dereferencing.
    EXPECT_TRUE(apps);
    if (apps)
        for (const auto& app : *apps) {
            if (app.bundleID) facts.runningBundleIDs.insert(*app.bundleID);
            facts.runningAppNames.insert(app.name);
        }
    // Given outright as empty, like runningCommands below, so neither depends on what the machine
    // is doing.
    facts.updatingBundleIDs = std::set<std::string>{};
    facts.pathsInUse = BundleProcesses::openFiles(processes.root(), ::getuid());
    facts.runningCommands = std::set<std::string>{};
    return facts;
}

// A missing file returns early with the default state. lstat looks at a link itself while the
// stream reads through it, so a dangling link exists but has empty content.
FileState FileState::of(const fs::path& file) {
    FileState state;
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) return state;
    state.exists = true;
    state.modified = info.st_mtim;
    std::ifstream in(file, std::ios::binary);
    state.content.assign(std::istreambuf_iterator<char>(in), {});
    return state;
}

} // namespace kestrane::testing

// The quit sheet's program icon: the file the bundle names, only when it is the bundle's own
// readable image.
#include "app/kit/AppIcon.h"
#include "engine/foundation/UserHome.h"
#include "tests/fixtures/TempDir.h"

#include <QImage>
#include <QUrl>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using kestrane::testing::TempDir;
using kestrane::ui::AppIcon;

// An app bundle whose Info.plist names `icon` under CFBundleIconFile.
fs::path bundleNaming(const TempDir& dir, const std::string& icon) {
    // The folder is the same Tool.app for each call, so a second call with the same dir rewrites
    // the plist in place and returns the same path.
    const fs::path bundle = dir / "Tool.app";
    fs::create_directories(bundle / "Contents/Resources");
    // The stream is a temporary, closed at the end of this statement, so the plist is complete on
    // disk before the path is returned.
    std::ofstream(bundle / "Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIconFile</key><string>"
        << icon << "</string></dict></plist>\n";
    return bundle;
}

// The parent folder must exist already. A failed save ends this helper only, and the calling test
// runs on.
void writeImage(const fs::path& file) {
    QImage image(32, 32, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
}

TEST(AppIcon, ReadsTheNamedImageOfTheBundleAndNothingElse) {
    {
        TempDir dir("icon");
        const fs::path bundle = bundleNaming(dir, "Tool.png");
        writeImage(bundle / "Contents/Resources/Tool.png");
        EXPECT_EQ(
            AppIcon::of(bundle),
            QUrl::fromLocalFile(QString::fromStdString((bundle / "Contents/Resources/Tool.png").string()))
                .toString());
    }
    {
        // A name without extension means an .icns file; one that is not an image gives nothing.
        TempDir dir("icon");
        const fs::path bundle = bundleNaming(dir, "Tool");
        // The file has to exist, so that the empty result comes from its content and not from a
        // missing file.
        std::ofstream(bundle / "Contents/Resources/Tool.icns") << "not an image";
        EXPECT_EQ(AppIcon::of(bundle), QString());
    }
    {
        // A path out of the resources, or a link, is not followed.
        TempDir dir("icon");
        writeImage(dir / "outside.png");
        // From Contents/Resources, three steps up lead to dir itself, so the name points exactly
        // at the good image written above and only its place can rule it out.
        const fs::path bundle = bundleNaming(dir, "../../../outside.png");
        EXPECT_EQ(AppIcon::of(bundle), QString());
        const fs::path linked = bundleNaming(dir, "Linked.png");
        fs::create_symlink(dir / "outside.png", linked / "Contents/Resources/Linked.png");
        EXPECT_EQ(AppIcon::of(linked), QString());
    }
    {
        TempDir dir("icon");
        const fs::path bundle = bundleNaming(dir, "Missing.png");
        EXPECT_EQ(AppIcon::of(bundle), QString());
        EXPECT_EQ(AppIcon::of({}), QString());
    }
}

TEST(AppIcon, ADesktopEntryGivesTheFileOrThemedPictureItsIconNames) {
    TempDir dir("icon");
    const auto url = [](const fs::path& file) {
        return QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
    };
    // Each call overwrites app.desktop and returns the same path, so an entry has to be read
    // before the next one is written.
    const auto entry = [&](const std::string& icon) {
        const fs::path file = dir / "app.desktop";
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=App\nIcon=" << icon << "\n";
        return file;
    };
    writeImage(dir / "own.png");
    EXPECT_EQ(AppIcon::of(entry((dir / "own.png").string())), url(dir / "own.png"));

    const fs::path themed = kestrane::UserHome::dataHome() / "icons/hicolor/48x48/apps";
    fs::create_directories(themed);
    writeImage(themed / "org.example.Themed.png");
    // Checked before the 256x256 folder is filled, because from then on the larger picture answers
    // for the same name.
    EXPECT_EQ(AppIcon::of(entry("org.example.Themed")), url(themed / "org.example.Themed.png"));
    const fs::path larger = kestrane::UserHome::dataHome() / "icons/hicolor/256x256/apps";
    fs::create_directories(larger);
    // Unlike a link in a bundle's resources, this one is accepted, and the URL is the link's own
    // path, not its target's.
    fs::create_symlink(themed / "org.example.Themed.png", larger / "org.example.Themed.png");
    EXPECT_EQ(AppIcon::of(entry("org.example.Themed")), url(larger / "org.example.Themed.png"))
        << "the largest size first, through the theme's link";

    // A themed name with folders in it gives nothing, though a picture with that last part exists.
    EXPECT_EQ(AppIcon::of(entry("../48x48/apps/org.example.Themed")), QString());
    EXPECT_EQ(AppIcon::of(entry("org.example.NoSuchIcon")), QString());
    EXPECT_EQ(AppIcon::of(entry("")), QString());
    EXPECT_EQ(AppIcon::of(dir / "missing.desktop"), QString());
}

} // namespace

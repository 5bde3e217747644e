// The duplicates screen in a real window over a fixture home, in both modes: keeper badges, no
// photo preselected, previews for images and icons for the rest, and a clean-up after the disk
// changed under the list (a keeper deleted, a keeper swapped for a link, a copy edited).
#include "app/core/IgnoreList.h"
#include "app/core/settings/UserDefaults.h"
#include "app/storage/DuplicatesModel.h"
#include "tests/app/storage/StorageFixture.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/QmlHarness.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QQuickItem>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using testing::writeText;
using namespace std::chrono_literals;
using testing::QmlHarness;

// Sets the file's time back by three days, which makes it the keeper over a copy written now.
void age(const fs::path& file) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - 72h);
}

// A picture with soft shapes, so that a smaller copy of it looks alike.
QImage picture(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    // The seed shifts colours and shapes. The tests use 0 to 2; with 2 the rectangle spans 70 to
    // 100 percent of the height, so a larger seed would push it out of the picture.
    image.fill(QColor(30 + seed * 40, 90, 160));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(240, 200 - seed * 50, 60));
    painter.setPen(Qt::NoPen);
    // Positions and sizes are fractions of the picture, so 320 x 240 and 640 x 480 with one seed
    // show the same scene.
    painter.drawEllipse(QRectF(width * 0.1, height * 0.2, width * (0.4 + seed * 0.2), height * 0.5));
    painter.setBrush(QColor(20, 20, 20));
    painter.drawRect(QRectF(width * 0.6, height * (0.1 + seed * 0.3), width * 0.3, height * 0.3));
    return image;
}

// Holds the fixture home, the model and the window, with helpers that act as a user would. The
// harness is declared last and so destroyed first: the window goes before the model it displays.
struct DuplicatesScreen {
    storagetest::StorageWorld world;
    testing::TempDir settings{"settings"};
    std::unique_ptr<UserDefaults> defaults =
        std::make_unique<UserDefaults>(settings.path() / "defaults.json");
    std::unique_ptr<IgnoreList> ignoreList = std::make_unique<IgnoreList>(*defaults);
    // Empty until the test has written its files and creates it. The helpers that read the model
    // must not be called earlier.
    std::unique_ptr<DuplicatesModel> model;
    QmlHarness harness;

    const fs::path& home() const { return world.home(); }
    // Searches the whole window and gives null if there is no such item, as for a row that the
    // list has not built.
    QQuickItem* item(const QString& name) const {
        return QmlHarness::itemBelow(harness.window()->contentItem(), name);
    }
    // Names such as "check" or "keeperBadge" occur in every row, so the row is looked up first and
    // the search stays inside it.
    QQuickItem* below(const QString& row, const QString& name) const {
        QQuickItem* found = item(row);
        return found ? QmlHarness::itemBelow(found, name) : nullptr;
    }
    // Waits for the item to exist and be visible, and looks it up anew on each try, because the
    // view may build or replace it meanwhile.
    bool shows(const QString& name) const {
        return QmlHarness::waitFor([&] {
            QQuickItem* found = item(name);
            return found && found->isVisible();
        });
    }
    // Scrolls the list to the member's row and waits until it shows.
    bool reveal(const QString& name) {
        // Takes the first row with that name. A keeper and its copy often share a file name, and
        // the keeper is listed first, so the keeper's row is the one revealed.
        const auto& rows = model->rows()->rows();
        for (int at = 0; at < rows.size(); ++at)
            if (rows[at].value(QStringLiteral("name")) == name) {
                // A list view builds items just for the rows near its visible part. Without the
                // scroll, a row further down would have no item to find.
                QMetaObject::invokeMethod(item(QStringLiteral("groupList")), "positionViewAtIndex",
                                          Q_ARG(int, at), Q_ARG(int, 2 /* ListView.Contain */));
                return shows(QStringLiteral("member.") + name);
            }
        return false;
    }
    // Meant for the first scan of a mode. Directly after the click the model may not be busy yet,
    // so being idle is not enough; a mode scanned before would meet both conditions at once.
    bool scanned() {
        harness.click(item(QStringLiteral("scanStartButton")));
        return QmlHarness::waitFor([&] { return model->shownScanned() && !model->isBusy(); }, 60s);
    }
    // The row's thumbnail shows a picture of the kind asked for.
    bool thumbnailShows(const QString& row, const QString& kind) const {
        return QmlHarness::waitFor(
            [&] {
                QQuickItem* image = below(row, kind);
                // Status 1 is Image.Ready: the picture has been loaded, not merely requested.
                // Loading can take a while, hence the longer wait.
                return image && image->isVisible() && image->property("status").toInt() == 1;
            },
            30s);
    }
    // Goes the user's way through the button and the confirmation, and returns false if the
    // confirm button does not appear. It expects that no earlier result is shown, since the last
    // wait ends once there is a result and the model is idle.
    bool confirmClean() {
        harness.click(item(QStringLiteral("cleanButton")));
        QQuickItem* confirm = nullptr;
        if (!QmlHarness::waitFor([&] {
                // A popup is not an item in the window's tree, so it is found as an object and
                // searched through its contentItem.
                QObject* sheet = harness.find(QStringLiteral("confirmationPopup"));
                auto* content = sheet ? sheet->property("contentItem").value<QQuickItem*>() : nullptr;
                confirm = content ? QmlHarness::itemBelow(content, QStringLiteral("confirmButton")) : nullptr;
                return confirm && confirm->isVisible();
            }))
            return false;
        harness.screenshot(QStringLiteral("duplicates-3-confirm"));
        harness.click(confirm);
        return QmlHarness::waitFor([&] { return model->hasResult() && !model->isBusy(); }, 60s);
    }
};

// Scans seven pairs, then damages three of them on disk before the clean-up is confirmed in the
// window. Intact pairs lose their copy, damaged ones keep it, and the banner names each file that
// stayed.
TEST(DuplicatesScreen, KeepsEveryKeeperEvenWhenTheDiskChangedAfterTheScan) {
    // The texts and sizes compared below are German, so the locale is set before the screen is
    // built.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    DuplicatesScreen screen;
    const fs::path& home = screen.home();
    // Pairs of an older keeper in Archive and a newer copy in Inbox.
    for (const char* name : {"notes.txt", "gone.bin", "linked.bin", "edited.bin", "kept.bin"}) {
        // The first letter of the name fills the file. The five names begin with different
        // letters, so they form five separate groups of equal size.
        writeText(home / "Archive" / name, std::string(5000, name[0]));
        age(home / "Archive" / name);
        writeText(home / "Inbox" / name, std::string(5000, name[0]));
    }
    // A file directly in the home folder is never removed: its check box stays off and disabled.
    writeText(home / "top.bin", std::string(7000, 't'));
    // Older than its copy in Inbox, so this file is the keeper as well as being protected.
    age(home / "top.bin");
    writeText(home / "Inbox/top-copy.bin", std::string(7000, 't'));
    ASSERT_TRUE(picture(320, 240, 0).save(QString::fromStdString((home / "Archive/photo.png").string())));
    age(home / "Archive/photo.png");
    // Copied byte for byte, so the two pictures count as identical files, not just as similar
    // ones.
    fs::copy_file(home / "Archive/photo.png", home / "Inbox/photo.png");
    screen.model = std::make_unique<DuplicatesModel>(screen.world.context, screen.ignoreList.get());
    ASSERT_NE(screen.harness.show(QStringLiteral("import Kestrane.Storage\nDuplicatesView {}"),
                                  {{QStringLiteral("model"), QVariant::fromValue(screen.model.get())}},
                                  QSize(1000, 760)),
              nullptr);
    ASSERT_TRUE(screen.shows(QStringLiteral("scanStart")));
    screen.harness.screenshot(QStringLiteral("duplicates-1-start"));
    ASSERT_TRUE(screen.scanned());
    // Five pairs of text and binary files, the pair from the home folder and the photo pair.
    EXPECT_EQ(screen.model->duplicates().size(), 7u);

    // The keeper carries the badge and cannot be chosen; its copy is preselected.
    const auto rows = screen.model->rows()->rows();
    int keepers = 0;
    for (const QVariantMap& row : rows)
        if (row.value(QStringLiteral("keeper")) == QStringLiteral("Original")) {
            ++keepers;
            // Every copy was put in Inbox, so a keeper found there would mean that the newer file
            // had been chosen to stay.
            EXPECT_FALSE(
                row.value(QStringLiteral("url")).toUrl().toLocalFile().contains(QStringLiteral("/Inbox/")));
            EXPECT_FALSE(row.value(QStringLiteral("isOn")).toBool());
        }
    EXPECT_EQ(keepers, 7);
    ASSERT_TRUE(screen.reveal(QStringLiteral("top.bin")));
    QQuickItem* protectedCheck = screen.below(QStringLiteral("member.top.bin"), QStringLiteral("check"));
    ASSERT_NE(protectedCheck, nullptr);
    // The box is found by the row's name, which belongs to this one file; its copy is named
    // differently.
    EXPECT_FALSE(protectedCheck->isEnabled());
    ASSERT_TRUE(screen.reveal(QStringLiteral("top-copy.bin")));
    // For the other pairs the name leads to the keeper's row. This copy has a name of its own, so
    // its preselected box can be reached.
    EXPECT_TRUE(screen.below(QStringLiteral("member.top-copy.bin"), QStringLiteral("check"))
                    ->property("checked")
                    .toBool());
    const QString groupTitle = rows.front().value(QStringLiteral("title")).toString();
    EXPECT_TRUE(groupTitle.startsWith(QStringLiteral("2 Objekte, je "))) << groupTitle.toStdString();
    // The group's title shows its size as the app writes sizes everywhere ("kB", never "KB").
    QQuickItem* titleText =
        screen.below(QStringLiteral("title.") + groupTitle, QStringLiteral("listGroupTitleText"));
    ASSERT_NE(titleText, nullptr);
    EXPECT_EQ(titleText->property("text").toString(), groupTitle);
    // The text property would still read "kB" if the font put it in capitals, so the comparison of
    // the text alone would miss it.
    EXPECT_EQ(titleText->property("font").value<QFont>().capitalization(), QFont::MixedCase);
    ASSERT_TRUE(screen.reveal(QStringLiteral("notes.txt")));
    ASSERT_TRUE(screen.thumbnailShows(QStringLiteral("member.notes.txt"), QStringLiteral("iconImage")));
    ASSERT_TRUE(screen.reveal(QStringLiteral("photo.png")));
    // The picture gets a real preview while the text file above gets an icon, so the two kinds are
    // told apart by which image is ready.
    ASSERT_TRUE(screen.thumbnailShows(QStringLiteral("member.photo.png"), QStringLiteral("previewImage")));
    // The row named photo.png is the one from Archive, hence the badge.
    EXPECT_TRUE(screen.below(QStringLiteral("member.photo.png"), QStringLiteral("keeperBadge"))->isVisible());
    screen.harness.screenshot(QStringLiteral("duplicates-2-identical"));

    // The disk changes under the list.
    fs::remove(home / "Archive/gone.bin");
    // The keeper's content survives under another name, but the place the scan recorded now holds
    // a link to the copy. Such a link must not count as a keeper.
    fs::rename(home / "Archive/linked.bin", home / "linked.moved");
    fs::create_symlink(home / "Inbox/linked.bin", home / "Archive/linked.bin");
    // Grows the copy from 5000 to 14000 bytes while its keeper stays intact.
    std::ofstream(home / "Inbox/edited.bin", std::ios::app) << std::string(9000, 'x');
    // Chooses from the list as scanned, so the three damaged groups are chosen as well and have to
    // be held back during the clean-up itself.
    screen.model->selectAll();
    ASSERT_TRUE(screen.confirmClean());
    screen.harness.screenshot(QStringLiteral("duplicates-4-cleaned"));

    for (const char* name : {"notes.txt", "kept.bin", "photo.png", "edited.bin"})
        EXPECT_TRUE(fs::is_regular_file(home / "Archive" / name)) << name;
    for (const char* name : {"notes.txt", "kept.bin", "photo.png", "top-copy.bin"})
        EXPECT_FALSE(fs::exists(home / "Inbox" / name)) << name;
    // The protected file stays although its copy has gone.
    EXPECT_TRUE(fs::is_regular_file(home / "top.bin"));
    // A group without an intact keeper keeps its copy, and so does a copy edited since the scan.
    for (const char* name : {"gone.bin", "linked.bin", "edited.bin"})
        EXPECT_TRUE(fs::is_regular_file(home / "Inbox" / name)) << name;
    ASSERT_TRUE(screen.shows(QStringLiteral("resultBanner")));
    QStringList lines;
    // Reads the banner's lines from the model, whose content is a list of entries with a text
    // each.
    for (const QVariant& line : screen.model->resultContent().value(QStringLiteral("lines")).toList())
        lines.append(line.toMap().value(QStringLiteral("text")).toString());
    const QString banner = lines.join(QLatin1Char('\n'));
    for (const char* name : {"gone.bin", "linked.bin", "edited.bin"})
        EXPECT_TRUE(banner.contains(QString::fromLatin1(name) + QStringLiteral(": Nicht entfernt"))) << name;

    // The banner reports the identical files' clean-up: the photos' tab does not show it, and it is
    // back with its own tab.
    screen.model->setMode(DuplicatesModel::Mode::similarPhotos);
    // The inner call waits for the banner itself, so its "no" means that the banner stayed hidden
    // for that whole wait.
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !screen.shows(QStringLiteral("resultBanner")); }));
    screen.model->setMode(DuplicatesModel::Mode::identical);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return screen.shows(QStringLiteral("resultBanner")); }));
}

// Drives the photo mode by clicks: a series of two with nothing chosen, one choice made by hand,
// then a visit to the other mode and back.
TEST(DuplicatesScreen, SimilarPhotosShowTheBestPhotoWithNothingChosenAndTheModesKeepTheirResults) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    DuplicatesScreen screen;
    const fs::path trip = screen.home() / "Pictures/Trip";
    fs::create_directories(trip);
    ASSERT_TRUE(picture(640, 480, 1).save(QString::fromStdString((trip / "beach.png").string())));
    // The same scene at half the width and height and in another format. The bytes differ
    // entirely, so just the look can join it with beach.png.
    ASSERT_TRUE(
        picture(320, 240, 1).save(QString::fromStdString((trip / "beach-small.jpg").string()), "JPG", 80));
    // Another seed gives another scene. It must stay out of the series, which the single group of
    // two photos below confirms.
    ASSERT_TRUE(picture(640, 480, 2).save(QString::fromStdString((trip / "other.png").string())));
    screen.model = std::make_unique<DuplicatesModel>(screen.world.context, screen.ignoreList.get());
    ASSERT_NE(screen.harness.show(QStringLiteral("import Kestrane.Storage\nDuplicatesView {}"),
                                  {{QStringLiteral("model"), QVariant::fromValue(screen.model.get())}},
                                  QSize(1000, 700)),
              nullptr);
    // Switched before any scan, so the start button that follows belongs to the photo mode.
    screen.harness.click(screen.item(QStringLiteral("mode.similarPhotos")));
    ASSERT_EQ(screen.model->mode(), DuplicatesModel::Mode::similarPhotos);
    ASSERT_TRUE(screen.scanned());
    ASSERT_TRUE(screen.shows(QStringLiteral("member.beach.png")));
    ASSERT_EQ(screen.model->photos().size(), 1u);
    EXPECT_TRUE(screen.item(QStringLiteral("title.Serie mit 2 Fotos"))->isVisible());
    EXPECT_EQ(screen.below(QStringLiteral("member.beach.png"), QStringLiteral("keeperBadge"))->isVisible(),
              true);
    EXPECT_FALSE(
        screen.below(QStringLiteral("member.beach-small.jpg"), QStringLiteral("keeperBadge"))->isVisible());
    // Unlike an identical copy, a similar photo is left unchosen, since removing it loses a
    // version that exists nowhere else in the series.
    EXPECT_FALSE(screen.below(QStringLiteral("member.beach-small.jpg"), QStringLiteral("check"))
                     ->property("checked")
                     .toBool());
    EXPECT_TRUE(screen.below(QStringLiteral("member.beach.png"), QStringLiteral("detailText"))
                    ->property("text")
                    .toString()
                    .contains(QStringLiteral("640 x 480")));
    // With nothing chosen there is nothing to confirm, so the button is visible but disabled.
    EXPECT_FALSE(screen.item(QStringLiteral("cleanButton"))->isEnabled());
    ASSERT_TRUE(
        screen.thumbnailShows(QStringLiteral("member.beach-small.jpg"), QStringLiteral("previewImage")));
    screen.harness.screenshot(QStringLiteral("duplicates-5-photos"));

    // Choosing the smaller photo offers it for the Trash.
    screen.harness.click(screen.below(QStringLiteral("member.beach-small.jpg"), QStringLiteral("check")));
    EXPECT_EQ(screen.model->selectedItems().size(), 1u);
    EXPECT_TRUE(screen.item(QStringLiteral("cleanButton"))->isEnabled());

    // The other mode has its own start card, and coming back shows the photos at once.
    screen.harness.click(screen.item(QStringLiteral("mode.identical")));
    ASSERT_TRUE(screen.shows(QStringLiteral("scanStart")));
    // Hidden although a photo is still chosen in the other mode: the button follows the mode on
    // show, and that one has no scan yet.
    EXPECT_FALSE(screen.item(QStringLiteral("cleanButton"))->isVisible());
    screen.harness.screenshot(QStringLiteral("duplicates-6-other-mode"));
    screen.harness.click(screen.item(QStringLiteral("mode.similarPhotos")));
    ASSERT_TRUE(screen.shows(QStringLiteral("member.beach.png")));
    // The choice made before the switch is still there, without a new scan.
    EXPECT_EQ(screen.model->selectedItems().size(), 1u);
}

// Without the image codec no photo can be read: the scan's empty list says so, in place of
// claiming there are no similar photos; the identical files are not concerned.
TEST(DuplicatesScreen, APhotoScanWithoutTheImageCodecSaysWhy) {
    // Both finders return empty lists, so the two modes differ just in the failure text. That
    // shows the message comes from the photo mode's own reason and not from the empty list.
    DuplicatesScreen screen;
    const std::string failure = "Bilder können nicht gelesen werden: Die Bildbibliothek fehlt (test).";
    DuplicatesModel::Finders finders{
        .identical = [](const fs::path&, const DuplicateFinder::Progress&,
                        std::stop_token) { return std::vector<DuplicateGroup>{}; },
        .photos = [](const fs::path&, const SimilarPhotoFinder::Progress&,
                     std::stop_token) { return std::vector<SimilarPhotoGroup>{}; },
        .photoFailure = [&failure] { return std::optional<std::string>(failure); }};
    screen.model = std::make_unique<DuplicatesModel>(screen.world.context, screen.ignoreList.get(), finders);
    ASSERT_NE(screen.harness.show(QStringLiteral("import Kestrane.Storage\nDuplicatesView {}"),
                                  {{QStringLiteral("model"), QVariant::fromValue(screen.model.get())}},
                                  QSize(1000, 700)),
              nullptr);
    // Gives an empty text if the item is missing, so the comparison fails with a readable message.
    const auto emptyText = [&] {
        QQuickItem* text = screen.below(QStringLiteral("emptyState"), QStringLiteral("emptyStateText"));
        return text ? text->property("text").toString() : QString();
    };
    screen.harness.click(screen.item(QStringLiteral("mode.similarPhotos")));
    // The scan counts as done even though no photo could be read; the reason appears in the empty
    // list.
    ASSERT_TRUE(screen.scanned());
    ASSERT_TRUE(screen.shows(QStringLiteral("emptyState")));
    EXPECT_EQ(emptyText(), QString::fromStdString(failure));

    screen.harness.click(screen.item(QStringLiteral("mode.identical")));
    ASSERT_TRUE(screen.scanned());
    ASSERT_TRUE(screen.shows(QStringLiteral("emptyState")));
    // The failure still applies, yet this mode shows its ordinary message for a scan that found
    // nothing.
    EXPECT_EQ(emptyText(), QStringLiteral("Keine Duplikate gefunden."));
}

} // namespace
} // namespace kestrane::ui

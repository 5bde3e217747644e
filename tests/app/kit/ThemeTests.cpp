/*
 * Tests the kit's colours, the loading of brand files, the theme made from them and the BrandMark
 * view that shows it. BrandFixture writes a resource folder, BrandResources::load turns it into
 * optional parts, and Theme::make joins these with fallback names and a language. The QML tests
 * show a small scene through QmlHarness and read the properties of its objects; the last one also
 * checks a pixel of a screenshot.
 */
#include "app/kit/BrandResources.h"
#include "app/kit/Palette.h"
#include "app/kit/Theme.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <QVariant>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

using kestrane::Brand;
using kestrane::testing::QmlHarness;
using kestrane::testing::TempDir;
using kestrane::ui::BrandResources;
using kestrane::ui::Theme;

namespace {

// German and English have three sentences and French has one, so the line splitting is tested with
// both. There is no Italian, which lets a test ask for a missing language.
constexpr const char* validBrand = R"({"name": "Falkenblick",
  "tagline": {"de": "Sieht alles. Räumt auf. Bleibt leise.", "en": "Sees all. Tidies up. Stays quiet.",
              "fr": "Voit tout."}})";
// The screenshot test looks for this fill colour, so a change here has to be made there too.
constexpr const char* logoSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)"
    R"(<rect width="64" height="64" rx="14" fill="#3fc8ff"/><circle cx="32" cy="32" r="14" fill="#ffffff"/></svg>)";

// Makes the parent folder itself and writes the bytes unchanged.
void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A resource folder with the given brand file and logo (none: the file is absent).
struct BrandFixture {
    TempDir dir{"brand"};
    // Built from dir, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    std::filesystem::path resources = dir / "resources";

    BrandFixture(std::optional<std::string> brandJson, std::optional<std::string> logo,
                 bool withFolder = true) {
        std::filesystem::create_directories(resources);
        // Matters only when both files are absent, since writing either one creates the Brand
        // folder anyway.
        if (withFolder) std::filesystem::create_directories(resources / "Brand");
        if (brandJson) write(resources / "Brand" / "brand.json", *brandJson);
        if (logo) write(resources / "Brand" / "logo.svg", *logo);
    }
};

QColor rgb(int r, int g, int b) {
    return QColor(r, g, b);
}

// fromRgbF takes parts from 0 to 1, so white(0.09) is white at nine per cent opacity.
QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}

} // namespace

TEST(Palette, QmlSingletonHoldsTheDesignedColours) {
    QmlHarness harness;
    // QtQuick has a type of the same name too; the first import wins, so the kit comes first.
    ASSERT_NE(harness.show(QStringLiteral("import Kestrane.Kit\nimport QtQuick\n"
                                          "Item { property QtObject palette: Palette }")),
              nullptr);
    // The cast below shows that the name resolved to the kit's own type; with the imports the
    // other way round it would give null.
    auto* palette = harness.root()->property("palette").value<QObject*>();
    ASSERT_NE(qobject_cast<kestrane::ui::Palette*>(palette), nullptr);

    const struct {
        const char* name;
        QColor colour;
    } cases[] = {
        {"window", rgb(8, 8, 15)},
        {"text", rgb(245, 245, 247)},
        {"secondaryText", rgb(161, 161, 166)},
        {"violet", rgb(124, 92, 255)},
        {"softViolet", rgb(185, 168, 255)},
        {"magenta", rgb(228, 80, 210)},
        {"cyan", rgb(63, 200, 255)},
        {"warning", rgb(255, 159, 67)},
        {"ok", rgb(61, 220, 132)},
        {"hairline", white(0.09)},
        {"glass", white(0.055)},
        {"glassBorder", white(0.085)},
        {"actionTop", rgb(146, 119, 255)},
        {"actionBottom", rgb(106, 72, 255)},
    };
    for (const auto& c : cases) {
        const QColor actual = palette->property(c.name).value<QColor>();
        // rgb() leaves the opacity out, so it is compared separately. That needs a tolerance,
        // because a colour stores its opacity rounded to whole steps.
        EXPECT_EQ(actual.rgb(), c.colour.rgb()) << c.name;
        EXPECT_NEAR(actual.alphaF(), c.colour.alphaF(), 0.001) << c.name;
    }

    const QVariantList headline = palette->property("headlineStops").toList();
    const QColor expected[] = {rgb(255, 255, 255), rgb(230, 222, 255), rgb(185, 168, 255), rgb(124, 92, 255)};
    // Has to stop the test on failure, since the loop reads four entries by index.
    ASSERT_EQ(headline.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(headline[i].value<QColor>(), expected[i]) << i;
}

// The brand file decides whether the folder counts at all: without it even a readable logo is not
// loaded. Once it exists, brand and logo fail independently, so a brand.json that does not decode
// leaves the logo, and a broken logo leaves the brand.
TEST(BrandResources, FallsBackQuietlyForEveryMissingOrBrokenPiece) {
    const struct {
        const char* label;
        std::optional<std::string> brandJson;
        std::optional<std::string> logo;
        bool withFolder;
        // What load is expected to return: whether the folder, the decoded brand and the logo have
        // a value. A tagline without English costs the whole brand, not just the tagline.
        bool folder, brand, logoLoaded;
    } cases[] = {
        {"no Brand folder", std::nullopt, std::nullopt, false, false, false, false},
        {"logo without brand file", std::nullopt, logoSvg, true, false, false, false},
        {"brand file that does not decode, logo readable", "{\"name\": 3}", logoSvg, true, true, false, true},
        {"malformed JSON", "{\"name\": ", logoSvg, true, true, false, true},
        {"tagline without English", R"({"name": "X", "tagline": {"de": "Hallo."}})", std::nullopt, true, true,
         false, false},
        {"valid brand, no logo", validBrand, std::nullopt, true, true, true, false},
        {"valid brand, logo that is no image", validBrand, "not an image at all", true, true, true, false},
        {"valid brand, logo with another root", validBrand, "<html><body/></html>", true, true, true, false},
        {"valid brand, truncated logo", validBrand, "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect", true,
         true, true, false},
        {"valid brand and logo", validBrand, logoSvg, true, true, true, true},
    };
    for (const auto& c : cases) {
        BrandFixture fixture(c.brandJson, c.logo, c.withFolder);
        const BrandResources::Values values = BrandResources::load(fixture.resources);
        EXPECT_EQ(values.folder.has_value(), c.folder) << c.label;
        EXPECT_EQ(values.brand.has_value(), c.brand) << c.label;
        EXPECT_EQ(values.logo.has_value(), c.logoLoaded) << c.label;
        if (values.folder) {
            EXPECT_EQ(*values.folder, fixture.resources / "Brand") << c.label;
        }
        // Every case that expects a brand uses validBrand, so the name can be fixed here.
        if (values.brand) {
            EXPECT_EQ(values.brand->name, "Falkenblick") << c.label;
        }
    }
    // No resource folder at all is accepted too and gives no Brand folder.
    EXPECT_FALSE(BrandResources::load(std::nullopt).folder.has_value());
}

TEST(Theme, NameComesFromTheBrandThenTheAppThenTheProcess) {
    BrandFixture branded(validBrand, logoSvg);
    // An empty object is valid JSON but has no name, so it yields no brand while the logo is still
    // read.
    BrandFixture broken("{}", logoSvg);
    const BrandResources::Values withBrand = BrandResources::load(branded.resources);
    const BrandResources::Values withoutBrand = BrandResources::load(broken.resources);
    // The brand's name wins over the bundle's. Without a brand the bundle name is used, and both a
    // missing and an empty one fall through to the process name.
    const struct {
        const BrandResources::Values* resources;
        std::optional<QString> bundleName;
        const char* name;
    } cases[] = {
        {&withBrand, QStringLiteral("Kestrane"), "Falkenblick"},
        {&withoutBrand, QStringLiteral("Kestrane"), "Kestrane"},
        {&withoutBrand, std::nullopt, "kestrane-bin"},
        {&withoutBrand, QString(), "kestrane-bin"},
    };
    for (const auto& c : cases) {
        const Theme theme(Theme::make(*c.resources, c.bundleName, QStringLiteral("kestrane-bin"), "de"));
        EXPECT_EQ(theme.name().toStdString(), c.name);
        // The two colours are the same in every case, with a brand or without.
        EXPECT_EQ(theme.accent(), kestrane::ui::Palette::softVioletColor());
        EXPECT_EQ(theme.attention(), kestrane::ui::Palette::warningColor());
    }
    // A broken brand file still leaves the logo.
    const Theme unbranded(Theme::make(withoutBrand, QStringLiteral("Kestrane"), QString(), "de"));
    EXPECT_FALSE(unbranded.hasBrand());
    EXPECT_TRUE(unbranded.hasLogo());
    EXPECT_TRUE(unbranded.tagline().isEmpty());
}

TEST(Theme, TaglineInTheInterfaceLanguageOneSentenceALine) {
    BrandFixture branded(validBrand, std::nullopt);
    const BrandResources::Values resources = BrandResources::load(branded.resources);
    // The tagline is cut after each sentence, so "Sees all. Tidies up. Stays quiet." becomes three
    // lines. Italian is not in the file and the last case has no language; both get the English
    // text.
    const struct {
        std::optional<std::string> language;
        QStringList lines;
    } cases[] = {
        {"de",
         {QStringLiteral("Sieht alles."), QStringLiteral("Räumt auf."), QStringLiteral("Bleibt leise.")}},
        {"fr", {QStringLiteral("Voit tout.")}},
        {"it", {QStringLiteral("Sees all."), QStringLiteral("Tidies up."), QStringLiteral("Stays quiet.")}},
        {std::nullopt,
         {QStringLiteral("Sees all."), QStringLiteral("Tidies up."), QStringLiteral("Stays quiet.")}},
    };
    for (const auto& c : cases) {
        const Theme theme(Theme::make(resources, std::nullopt, QStringLiteral("p"), c.language));
        EXPECT_EQ(theme.taglineLines(), c.lines) << c.language.value_or("none");
        EXPECT_FALSE(theme.hasLogo());
    }
}

TEST(Theme, AppThemeOfABuildWithoutBrandFolderIsItsName) {
    // The test binary has no resources beside it: no brand, no logo, the name the app gives itself.
    EXPECT_FALSE(Theme::current().brand.has_value());
    EXPECT_TRUE(Theme::current().logo.isEmpty());
    EXPECT_EQ(Theme::current().name, QStringLiteral("Kestrane"));
}

TEST(BrandMark, ShowsTheThemeOfItsSubtreeAndTheAppThemeElsewhere) {
    BrandFixture branded(validBrand, logoSvg);
    // The bundle name is missing and the process name empty, so the name shown can only come from
    // the brand. QML gets a plain pointer to this local object, which is declared before the
    // harness and therefore destroyed after it.
    Theme custom(Theme::make(BrandResources::load(branded.resources), std::nullopt, QString(), "de"));
    QmlHarness harness;
    ASSERT_NE(harness.show(QStringLiteral(R"QML(
import Kestrane.Kit
import QtQuick
Rectangle {
    property QtObject customTheme
    color: Palette.window
    Column {
        width: 240
        y: 12
        spacing: 16
        BrandMark { objectName: "appMark"; width: parent.width }
        // A subtree with a theme of its own hands it on to the views inside.
        Item {
            property QtObject theme: customTheme
            width: parent.width
            height: inner.height
            BrandMark { id: inner; objectName: "subtreeMark"; theme: parent.theme; width: parent.width }
        }
    }
})QML"),
                           {{QStringLiteral("customTheme"), QVariant::fromValue<QObject*>(&custom)}},
                           QSize(260, 150)),
              nullptr);

    // Both marks contain children with the same object names, so the search starts at the mark and
    // not at the root.
    auto text = [&](const QString& mark, const char* child) {
        return harness.find(mark)->findChild<QObject*>(QString::fromLatin1(child));
    };
    EXPECT_EQ(text(QStringLiteral("appMark"), "brandName")->property("text").toString(),
              QStringLiteral("Kestrane"));
    // Without a brand the logo and the tagline are hidden, and only the name remains.
    EXPECT_FALSE(text(QStringLiteral("appMark"), "brandLogo")->property("visible").toBool());
    EXPECT_FALSE(text(QStringLiteral("appMark"), "brandTagline")->property("visible").toBool());

    EXPECT_EQ(text(QStringLiteral("subtreeMark"), "brandName")->property("text").toString(),
              QStringLiteral("Falkenblick"));
    QObject* logo = text(QStringLiteral("subtreeMark"), "brandLogo");
    EXPECT_TRUE(logo->property("visible").toBool());
    // An image may finish loading after the scene is shown, so its status is polled. The
    // screenshot below needs it ready, or the logo's colour would be missing.
    EXPECT_TRUE(QmlHarness::waitFor([&] { return logo->property("status").toInt() == 1; })); // Image.Ready
    // Three sentences, of which the first two lines show.
    QObject* tagline = text(QStringLiteral("subtreeMark"), "brandTagline");
    EXPECT_TRUE(tagline->property("visible").toBool());
    EXPECT_EQ(tagline->property("lineCount").toInt(), 2);
    EXPECT_TRUE(tagline->property("truncated").toBool());

    const QImage shot = harness.screenshot(QStringLiteral("kit-brandmark"));
    // The logo's cyan square sits at the subtree mark's leading edge.
    auto* subtree = qobject_cast<QQuickItem*>(harness.find(QStringLiteral("subtreeMark")));
    // The point is given in the logo's own coordinates and mapped to the scene, whose positions
    // match the screenshot's. It lies near the left edge, away from the rounded corners and left
    // of the white circle, which spans 18 to 46 of the drawing's 64 units, so it shows the plain
    // fill.
    const QPointF logoCorner = qobject_cast<QQuickItem*>(logo)->mapToScene(QPointF(4, 16));
    EXPECT_EQ(shot.pixelColor(logoCorner.toPoint()).rgb(), QColor(0x3f, 0xc8, 0xff).rgb());
    EXPECT_GT(subtree->height(), 32);
}

/*
 * Pins the fixed data behind the app's areas: their titles and symbols, their grouping in the
 * sidebar and the SVG icon files. The first tests compare the answers of AreaInfo with tables
 * written out here, so a new area or a changed title has to be entered in both places. The later
 * tests go from a symbol name through symbolFile to a path below the resources folder and open
 * that file, once as plain text and once as parsed XML. That folder path is the only thing the
 * tests share.
 */
#include "app/core/AreaInfo.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <pugixml.hpp>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using Group = AreaInfo::SidebarGroup;

// The build has to define the macro; the icon tests then read the files in the source tree and not
// an installed copy.
const fs::path resources = fs::path(KESTRANE_SOURCE_DIR) / "app" / "resources";

TEST(AreaInfoTests, EveryAreaHasItsTitleAndSymbol) {
    const std::vector<std::tuple<AppArea, std::string, std::string>> table{
        {AppArea::vezodEdav, "Vezod Edav", "sparkles"},
        {AppArea::systemJunk, "Systemmüll", "trash.circle"},
        {AppArea::uninstaller, "Deinstallation", "app.badge.checkmark"},
        {AppArea::zidivIred, "Zidiv Ired", "chart.pie"},
        {AppArea::storage, "Speicherverlauf", "chart.line.uptrend.xyaxis"},
        {AppArea::largeFiles, "Große Dateien", "doc.badge.ellipsis"},
        {AppArea::cloudOffload, "iCloud lokal freigeben", "icloud"},
        {AppArea::duplicates, "Duplikate", "square.on.square"},
        {AppArea::updates, "Updates", "arrow.down.app"},
        {AppArea::performance, "Wartung", "speedometer"},
        {AppArea::extensions, "Erweiterungen", "puzzlepiece.extension"},
        {AppArea::health, "Zustand", "heart.text.square"},
        {AppArea::keepAwake, "Wach halten", "cup.and.heat.waves"},
        {AppArea::privacy, "Privatsphäre", "hand.raised"},
        {AppArea::protection, "Schutz", "checkmark.shield"},
        {AppArea::tools, "Werkzeuge", "wrench.and.screwdriver"},
        {AppArea::history, "Verlauf", "clock.arrow.circlepath"},
    };
    // The loop below visits only the rows written here, so an area added to allCases() without a
    // row would go unnoticed. The size check stops the test in that case.
    ASSERT_EQ(table.size(), AppAreas::allCases().size());
    for (const auto& [area, title, symbol] : table) {
        EXPECT_EQ(AreaInfo::title(area), title) << toString(area);
        EXPECT_EQ(AreaInfo::symbol(area), symbol) << toString(area);
    }
}

TEST(AreaInfoTests, SidebarShowsAllAreasInFiveGroupsInSidebarOrder) {
    const std::vector<Group> expected{
        {std::nullopt, {AppArea::vezodEdav}},
        {"Aufräumen",
         {AppArea::systemJunk, AppArea::uninstaller, AppArea::zidivIred, AppArea::storage,
          AppArea::largeFiles, AppArea::cloudOffload, AppArea::duplicates}},
        {"Schützen", {AppArea::protection, AppArea::privacy}},
        {"Pflegen",
         {AppArea::updates, AppArea::performance, AppArea::extensions, AppArea::health, AppArea::keepAwake}},
        {std::nullopt, {AppArea::tools, AppArea::history}},
    };
    // Vectors compare element by element, so the order of the groups and of the areas within a
    // group counts as well as the titles.
    EXPECT_EQ(AreaInfo::sidebarGroups(), expected);

    std::set<AppArea> shown;
    for (const Group& group : AreaInfo::sidebarGroups())
        shown.insert(group.modules.begin(), group.modules.end());
    // The set drops repeats, so 17 means that many different areas: 1 + 7 + 2 + 5 + 2 over the
    // five groups.
    EXPECT_EQ(shown.size(), 17u);
}

TEST(AreaInfoTests, WithheldAreasLeaveTheirGroupAndEmptyGroupsDisappear) {
    // std::erase changes the vector in place and does nothing when the value is missing, so the
    // test also holds if one of these four areas is not in the available list to begin with.
    std::vector<AppArea> available(AppAreas::available());
    std::erase(available, AppArea::vezodEdav);
    std::erase(available, AppArea::protection);
    std::erase(available, AppArea::privacy);
    std::erase(available, AppArea::zidivIred);

    const std::vector<Group> groups = AreaInfo::sidebarGroups(available);
    // Five groups shrink to three: the first loses its only area, "Schützen" loses both of its
    // areas, and "Aufräumen" only goes from seven to six. The check is fatal because the lines
    // below index into the vector.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].title, "Aufräumen");
    EXPECT_EQ(groups[0].modules,
              (std::vector<AppArea>{AppArea::systemJunk, AppArea::uninstaller, AppArea::storage,
                                    AppArea::largeFiles, AppArea::cloudOffload, AppArea::duplicates}));
    EXPECT_EQ(groups[1].title, "Pflegen");
    EXPECT_EQ(groups[2].title, std::nullopt);

    // With only the last untitled group left, it becomes the first group.
    const std::vector<Group> toolsOnly = AreaInfo::sidebarGroups({AppArea::history, AppArea::tools});
    // The areas were passed as history, tools and come back as tools, history: the order is that
    // of the sidebar, not that of the argument.
    EXPECT_EQ(toolsOnly, (std::vector<Group>{{std::nullopt, {AppArea::tools, AppArea::history}}}));
}

TEST(AreaInfoTests, SymbolFilesAreOnlyGivenForDesignedSymbols) {
    EXPECT_EQ(AreaInfo::symbolFile("sparkles", resources), resources / "symbols" / "sparkles.svg");
    // No row of the area table above uses this symbol; designed icons are not limited to those of
    // areas.
    EXPECT_EQ(AreaInfo::symbolFile("exclamationmark.triangle", resources),
              resources / "symbols" / "exclamationmark.triangle.svg");
    // Only an exact, case-sensitive name gets a path: "trash" is not taken for "trash.circle", nor
    // "Sparkles" for "sparkles". Names with path parts matter because joining an absolute path
    // with the / operator would discard the resources folder in front of it.
    for (const std::string_view name : {"", "trash", "../Brand/logo", "/etc/passwd", "Sparkles"})
        EXPECT_EQ(AreaInfo::symbolFile(name, resources), std::nullopt) << name;
}

// A file that cannot be opened gives an empty string and no error, which is why the caller first
// checks that the file exists.
std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(AreaInfoTests, EveryDesignedSymbolShipsAsA24PointLineIcon) {
    // The fixed count also keeps the loop from passing on an empty list.
    ASSERT_EQ(AreaInfo::symbols().size(), 18u);
    for (const std::string_view name : AreaInfo::symbols()) {
        const auto file = AreaInfo::symbolFile(name, resources);
        ASSERT_TRUE(file) << name;
        ASSERT_TRUE(fs::is_regular_file(*file)) << *file;
        const std::string text = readText(*file);
        // rfind with position 0 looks only at the very start, so the tag must be the first thing
        // in the file; an XML declaration or a comment ahead of it would fail.
        EXPECT_EQ(text.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u) << name;
        EXPECT_NE(text.find("viewBox=\"0 0 24 24\""), std::string::npos) << name;
        EXPECT_NE(text.find("stroke=\"currentColor\""), std::string::npos) << name;
    }
}

TEST(AreaInfoTests, EverySymbolFileParsesAsSvg) {
    for (const std::string_view name : AreaInfo::symbols()) {
        const fs::path file = *AreaInfo::symbolFile(name, resources);
        pugi::xml_document document;
        const pugi::xml_parse_result parsed = document.load_file(file.c_str());
        ASSERT_TRUE(parsed) << file << ": " << parsed.description();
        // The first element below the document, so a declaration ahead of it would not be mistaken
        // for the root.
        const pugi::xml_node svg = document.document_element();
        EXPECT_STREQ(svg.name(), "svg") << file;
        // A missing attribute yields an empty string and no null pointer, so it shows up as a
        // plain mismatch.
        EXPECT_STREQ(svg.attribute("xmlns").value(), "http://www.w3.org/2000/svg") << file;
        EXPECT_STREQ(svg.attribute("viewBox").value(), "0 0 24 24") << file;
        EXPECT_STREQ(svg.attribute("fill").value(), "none") << file;
        EXPECT_STREQ(svg.attribute("stroke").value(), "currentColor") << file;
        // By default pugixml drops comments and text made only of white space, so an svg element
        // holding nothing else has no child here.
        EXPECT_TRUE(svg.first_child()) << file << " draws nothing";
    }
}

} // namespace
} // namespace kestrane

/*
 * Checks the tables that give each app area a title, a symbol and a place in the sidebar, and the
 * SVG files those symbols stand for. AppAreas::allCases() is the reference: a new area fails here
 * until it has its own title, its own symbol and a sidebar group. A symbol name goes through
 * AreaInfo::symbolFile to a path, and the file behind it is checked once as plain text and once as
 * parsed XML. The tests share only the resources path and keep no state between them.
 */
#include "app/core/AreaInfo.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using Group = AreaInfo::SidebarGroup;

// Built from a source directory set at compile time, so the icons checked are those in the source
// tree, not installed copies.
const fs::path resources = fs::path(KESTRANE_SOURCE_DIR) / "app" / "resources";

TEST(AreaInfoTests, EveryAreaHasItsOwnTitleAndAShippedSymbol) {
    std::set<std::string_view> titles;
    std::set<std::string_view> symbols;
    const auto& designed = AreaInfo::symbols();
    for (const AppArea area : AppAreas::allCases()) {
        SCOPED_TRACE(toString(area));
        EXPECT_FALSE(AreaInfo::title(area).empty());
        // insert().second is false when the value is already in the set, so the later of two areas
        // sharing a title fails.
        EXPECT_TRUE(titles.insert(AreaInfo::title(area)).second) << "title shared: " << AreaInfo::title(area);
        const std::string_view symbol = AreaInfo::symbol(area);
        EXPECT_TRUE(symbols.insert(symbol).second) << "symbol shared: " << symbol;
        EXPECT_NE(std::find(designed.begin(), designed.end(), symbol), designed.end()) << symbol;
        const auto file = AreaInfo::symbolFile(symbol, resources);
        // ASSERT, because file is dereferenced below; it ends the whole test and leaves the later
        // areas unchecked.
        ASSERT_TRUE(file) << symbol;
        pugi::xml_document document;
        EXPECT_TRUE(document.load_file(file->c_str())) << *file;
        EXPECT_STREQ(document.document_element().name(), "svg") << *file;
    }
    // Every designed symbol is an area's, but for the one that marks a failure.
    symbols.insert(AreaInfo::failureSymbol);
    // Equality works both ways: a designed symbol that no area uses fails just like an area's
    // symbol missing from the list.
    EXPECT_EQ(symbols, std::set<std::string_view>(designed.begin(), designed.end()));
}

TEST(AreaInfoTests, SidebarShowsEveryAreaOnceInTheDesignedGroupOrder) {
    const auto& groups = AreaInfo::sidebarGroups();
    std::vector<std::optional<std::string>> titles;
    for (const Group& group : groups)
        titles.push_back(group.title);
    // A group without a title holds nullopt, which is not equal to an empty title. The lists are
    // compared position by position, so swapping two groups fails.
    EXPECT_EQ(titles, (std::vector<std::optional<std::string>>{std::nullopt, "Aufräumen", "Schützen",
                                                               "Pflegen", std::nullopt}));

    // The overview alone on top, the history last; no group empty, no area twice or missing.
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups.front().modules, std::vector<AppArea>{AppArea::vezodEdav});
    ASSERT_FALSE(groups.back().modules.empty());
    EXPECT_EQ(groups.back().modules.back(), AppArea::history);
    std::vector<AppArea> shown;
    for (const Group& group : groups) {
        EXPECT_FALSE(group.modules.empty());
        shown.insert(shown.end(), group.modules.begin(), group.modules.end());
    }
    std::vector<AppArea> all(AppAreas::allCases().begin(), AppAreas::allCases().end());
    // Sorting both sides drops the order but keeps the counts: a missing area makes shown too
    // short, one listed twice makes it too long.
    std::sort(shown.begin(), shown.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(shown, all);
}

TEST(AreaInfoTests, WithheldAreasLeaveTheirGroupAndEmptyGroupsDisappear) {
    std::vector<AppArea> available(AppAreas::available());
    std::erase(available, AppArea::vezodEdav);
    std::erase(available, AppArea::protection);
    std::erase(available, AppArea::privacy);
    std::erase(available, AppArea::zidivIred);

    const std::vector<Group> groups = AreaInfo::sidebarGroups(available);
    // The untitled first group and "Schützen" lose all their areas, so 5 - 2 = 3 groups remain and
    // the later ones move up: "Pflegen" goes from index 3 to index 1.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].title, "Aufräumen");
    EXPECT_EQ(groups[0].modules,
              (std::vector<AppArea>{AppArea::systemJunk, AppArea::uninstaller, AppArea::storage,
                                    AppArea::largeFiles, AppArea::cloudOffload, AppArea::duplicates}));
    EXPECT_EQ(groups[1].title, "Pflegen");
    EXPECT_EQ(groups[2].title, std::nullopt);

    // With only the last untitled group left, it becomes the first group.
    const std::vector<Group> toolsOnly = AreaInfo::sidebarGroups({AppArea::history, AppArea::tools});
    // The argument names history first, yet tools leads the result: the order is the group's own,
    // and the argument only says which areas are available.
    EXPECT_EQ(toolsOnly, (std::vector<Group>{{std::nullopt, {AppArea::tools, AppArea::history}}}));
}

TEST(AreaInfoTests, SymbolFilesAreOnlyGivenForDesignedSymbols) {
    EXPECT_EQ(AreaInfo::symbolFile("sparkles", resources), resources / "symbols" / "sparkles.svg");
    EXPECT_EQ(AreaInfo::symbolFile("exclamationmark.triangle", resources),
              resources / "symbols" / "exclamationmark.triangle.svg");
    // A name must match a designed symbol exactly, because it becomes part of a path. "Sparkles"
    // fails on its case alone, and the two names with slashes would lead out of the symbols folder
    // if they were joined to it.
    for (const std::string_view name : {"", "trash", "../Brand/logo", "/etc/passwd", "Sparkles"})
        EXPECT_EQ(AreaInfo::symbolFile(name, resources), std::nullopt) << name;
}

// A file that cannot be opened yields an empty string, not an error, so it is the caller's checks
// on the content that fail.
std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(AreaInfoTests, EveryDesignedSymbolShipsAsA24PointLineIcon) {
    // The number is fixed, so adding or dropping a symbol means changing it here as well.
    ASSERT_EQ(AreaInfo::symbols().size(), 18u);
    for (const std::string_view name : AreaInfo::symbols()) {
        const auto file = AreaInfo::symbolFile(name, resources);
        ASSERT_TRUE(file) << name;
        ASSERT_TRUE(fs::is_regular_file(*file)) << *file;
        const std::string text = readText(*file);
        // rfind with position 0 matches only at the very start, so an XML declaration or a comment
        // before the svg tag fails.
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
        const pugi::xml_node svg = document.document_element();
        EXPECT_STREQ(svg.name(), "svg") << file;
        EXPECT_STREQ(svg.attribute("xmlns").value(), "http://www.w3.org/2000/svg") << file;
        EXPECT_STREQ(svg.attribute("viewBox").value(), "0 0 24 24") << file;
        EXPECT_STREQ(svg.attribute("fill").value(), "none") << file;
        EXPECT_STREQ(svg.attribute("stroke").value(), "currentColor") << file;
        // pugixml leaves out comments and blank text by default, so an svg element holding nothing
        // else has no first child.
        EXPECT_TRUE(svg.first_child()) << file << " draws nothing";
    }
}

} // namespace
} // namespace kestrane

#include "engine/foundation/PropertyListBytes.h"
#include "engine/foundation/PropertyListFile.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/PropertyListBytesFixture.h"
#include "tests/fixtures/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <plist/plist.h>
#include <string>
#include <vector>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::writeText;
using namespace std::chrono_literals;
using testing::binaryList;
using testing::nestedBinaryArrays;
using testing::reference;
using testing::utf16;

// Every entry of the top-level dictionary, all of them strings.
std::map<std::string, std::string> stringsOf(const PropertyListFile::Document& document) {
    std::map<std::string, std::string> found;
    for (const auto& [key, value] : document.root().entries())
        found[key] = value.string().value_or("<no string>");
    return found;
}

std::string binaryOf(const std::string& xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    std::string binary(bytes ? bytes : "", bytes ? length : 0);
    std::free(bytes);
    plist_free(root);
    return binary;
}

std::string xmlList(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// Files as the Mac's own tools write them: localized strings and some preference files and
// Info.plist files are UTF-16, in either byte order, behind a byte-order mark.
TEST(PropertyListFileTest, ReadsUtf16ListsAsOtherToolsDo) {
    const std::map<std::string, std::string> localized{{"CFBundleName", "Käse €"}, {"Emoji", "🧀 <&>"}};
    struct Case {
        const char* label;
        std::string text;
        std::map<std::string, std::string> expected;
    };
    const std::vector<Case> cases{
        {"XML",
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>CFBundleName</key>\n\t<string>Käse €</string>\n"
         "\t<key>Emoji</key>\n\t<string>🧀 &lt;&amp;&gt;</string>\n</dict>\n</plist>\n",
         localized},
        {"strings file",
         "/* Localized versions of Info.plist keys */\n\nCFBundleName = \"Käse €\";\n"
         "\"Emoji\" = \"🧀 <&>\";\n",
         localized},
        {"old-style dictionary",
         "// by hand\n{\n    CFBundleName = \"Käse €\";\n    Emoji = \"🧀 <&>\";\n}\n", localized},
        {"comments only", "/* Nothing localized yet. */\n// Nor here.\n", {}},
        {"white space only", " \n\t\n", {}},
    };
    const testing::TempDir folder;
    for (const Case& c : cases)
        for (const bool bigEndian : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (bigEndian ? ", big-endian" : ", little-endian"));
            const fs::path file = folder / "InfoPlist.strings";
            writeText(file, utf16(c.text, bigEndian));
            const auto document = PropertyListFile::read(file);
            ASSERT_TRUE(document);
            EXPECT_TRUE(document->root().isDictionary());
            EXPECT_EQ(stringsOf(*document), c.expected);
            std::map<std::string, std::optional<std::string>> entries;
            for (const auto& [key, value] : c.expected)
                entries.emplace(key, value);
            EXPECT_EQ(PropertyListFile::entries(file), entries);
        }
    // A UTF-8 byte-order mark before XML, as some editors write it.
    const auto marked =
        PropertyListFile::parse("\xEF\xBB\xBF" + xmlList("<dict><key>a</key><string>b</string></dict>"));
    ASSERT_TRUE(marked);
    EXPECT_EQ(stringsOf(*marked), (std::map<std::string, std::string>{{"a", "b"}}));
}

TEST(PropertyListFileTest, UnreadableTextStaysUnreadable) {
    const std::vector<std::string> cases{
        "",
        // UTF-16 cut in the middle of a code unit.
        utf16("{ a = b; }", false) + "x",
        utf16("{ a = b; /* never closed", true),
        utf16("<?xml version=\"1.0\"?><plist><dict><key>a</key>", false),
    };
    for (const std::string& bytes : cases)
        EXPECT_FALSE(PropertyListFile::parse(bytes)) << bytes.size() << " bytes";
}

// A list may hold a string with a NUL in it (a raw byte in XML, U+0000 in binary UTF-16), which no
// C text carries whole: such a value reads as no string, the rest of the list as it is, and
// reading it must not end the process.
TEST(PropertyListFileTest, StringHoldingANulReadsAsNone) {
    using namespace std::string_literals;
    const std::vector<std::string> cases{
        xmlList("<dict><key>k</key><string>a\0b</string><key>o</key><string>ok</string></dict>"s),
        binaryList({"\xD2"s + reference(1, 1) + reference(2, 1) + reference(3, 1) + reference(4, 1), "\x51k",
                    "\x51o", "\x62\0a\0\0"s, "\x52ok"}),
    };
    for (const std::string& bytes : cases) {
        const auto document = PropertyListFile::parse(bytes);
        ASSERT_TRUE(document);
        EXPECT_EQ(stringsOf(*document),
                  (std::map<std::string, std::string>{{"k", "<no string>"}, {"o", "ok"}}));
    }
}

// Dates far from 1970 keep their value: in XML, and once the library has written them as binary.
TEST(PropertyListFileTest, DatesOutsideThirtyTwoBitSecondsRoundTrip) {
    using std::chrono::sys_days;
    using std::chrono::year;
    struct Case {
        const char* text;
        PropertyListFile::Date expected;
    };
    const std::vector<Case> cases{
        {"1900-01-01T00:00:00Z", sys_days{year{1900} / 1 / 1}},
        {"2100-01-01T00:00:00Z", sys_days{year{2100} / 1 / 1}},
        {"4001-01-01T00:00:00Z", sys_days{year{4001} / 1 / 1}},
        {"1901-12-13T20:45:52Z", sys_days{year{1901} / 12 / 13} + 20h + 45min + 52s},
        {"2001-01-01T00:00:00Z", sys_days{year{2001} / 1 / 1}},
        {"2024-02-29T12:30:05Z", sys_days{year{2024} / 2 / 29} + 12h + 30min + 5s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string xml = xmlList(std::string("<dict><key>d</key><date>") + c.text + "</date></dict>");
        for (const std::string& bytes : {xml, binaryOf(xml)}) {
            const auto document = PropertyListFile::parse(bytes);
            ASSERT_TRUE(document);
            const auto value = document->root()["d"];
            ASSERT_TRUE(value);
            EXPECT_EQ(value->date(), c.expected);
        }
    }
    // Binary dates carry fractions, also before 2001.
    const auto date = [](double seconds) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &seconds, sizeof bits);
        return "\x33" + reference(bits, 8);
    };
    const auto half = PropertyListFile::parse(binaryList({date(-0.5)}));
    ASSERT_TRUE(half);
    EXPECT_EQ(half->root().date(),
              PropertyListFile::Date(sys_days{year{2000} / 12 / 31} + 23h + 59min + 59s + 500ms));
    const auto far = PropertyListFile::parse(binaryList({date(1e300)}));
    ASSERT_TRUE(far);
    EXPECT_FALSE(far->root().date());
}

// Nesting and copies that would exhaust the stack or the memory of the library are refused
// before it sees the bytes; sound lists up to the bound still read.
TEST(PropertyListFileTest, HostileBinaryAndXMLListsAreUnreadable) {
    const auto nestedXML = [](int levels) {
        std::string body;
        for (int i = 0; i < levels; ++i)
            body += "<array>";
        body += "<string>x</string>";
        for (int i = 0; i < levels; ++i)
            body += "</array>";
        return xmlList(body);
    };
    // The nested arrays behind a document type of their own, which the library ends at its first
    // "]>" (or its first ">" without a "[" before it), quotes and brackets inside not minded.
    const auto typed = [&](const std::string& type, int levels, const std::string& after) {
        std::string list = nestedXML(levels);
        list.insert(list.find("<plist"), type);
        return list.insert(list.rfind("</plist>"), after);
    };
    const std::string appleType = "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                  "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";
    // Each level an array of two references to the next: 2^60 values once copied.
    std::vector<std::string> doubling;
    for (int i = 0; i < 60; ++i)
        doubling.push_back("\xA2" + reference(i + 1, 1) + reference(i + 1, 1));
    doubling.push_back("\x08");
    // A dictionary whose value is itself.
    const std::string cycle = binaryList({"\xD1" + reference(1, 1) + reference(0, 1), "\x51k"});
    const std::string sound =
        binaryOf(xmlList("<dict><key>a</key><array><string>b</string><integer>1</integer>"
                         "<dict><key>c</key><true/></dict></array></dict>"));
    std::string badTop = binaryList({"\x08"});
    badTop[badTop.size() - 9] = 1;
    std::string manyObjects = binaryList({"\x08"});
    manyObjects[manyObjects.size() - 17] = 0x7F;
    std::string offsetOutside = binaryList({"\xA1" + reference(1, 1), "\x08"});
    offsetOutside[offsetOutside.size() - 32 - 1] = static_cast<char>(0xF0);
    struct Case {
        const char* label;
        std::string bytes;
        bool readable;
    };
    const std::vector<Case> cases{
        {"binary, as the library writes it", sound, true},
        {"binary, 512 nested arrays", nestedBinaryArrays(512), true},
        {"binary, 513 nested arrays", nestedBinaryArrays(513), false},
        {"binary, 100,000 nested arrays", nestedBinaryArrays(100000), false},
        {"XML, 512 nested arrays", nestedXML(512), true},
        {"XML, 100,000 nested arrays", nestedXML(100000), false},
        {"XML, 512 nested arrays behind the usual document type", typed(appleType, 512, ""), true},
        {"XML, 512 nested arrays behind an internal subset",
         typed("<!DOCTYPE plist [ <!ENTITY a \"b\"> ]>", 512, ""), true},
        {"XML, 100,000 nested arrays behind a bracket in quotes",
         typed("<!DOCTYPE plist [ \"[\" ]>", 100000, "<string>]]></string>"), false},
        {"XML, 100,000 nested arrays behind an open bracket", typed("<!DOCTYPE plist [[ ]>", 100000, "]>"),
         false},
        {"XML, 100,000 nested arrays behind closings in quotes",
         typed(
             "<!DOCTYPE plist \"" +
                 [] {
                     std::string closings;
                     for (int i = 0; i < 100000; ++i)
                         closings += "</a>";
                     return closings;
                 }() +
                 "\">",
             100000, ""),
         false},
        {"binary, shared arrays doubling", binaryList(doubling), false},
        {"binary, dictionary holding itself", cycle, false},
        {"binary, reference past the objects", binaryList({"\xA1" + reference(5, 1), "\x08"}), false},
        {"binary, top object past the objects", badTop, false},
        {"binary, more objects than the table holds", manyObjects, false},
        {"binary, offset past the objects", offsetOutside, false},
        {"binary, count past the objects", binaryList({"\xAF\x10\x7F" + reference(1, 1), "\x08"}), false},
        {"binary, trailer alone", "bplist00" + std::string(32, '\0'), false},
        // The library's key reader ends the process on a key whose text holds a NUL.
        {"binary, UTF-16 key holding U+0000",
         binaryList({"\xD1" + reference(1, 1) + reference(2, 1), std::string("\x62\0a\0\0", 5), "\x51x"}),
         false},
        {"binary, UTF-16 key",
         binaryList({"\xD1" + reference(1, 1) + reference(2, 1), std::string("\x62\0a\0b", 5), "\x51x"}),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(PropertyListFile::parse(c.bytes).has_value(), c.readable);
        const std::unique_ptr<void, void (*)(plist_t)> tree(PropertyListBytes::parse(c.bytes), plist_free);
        EXPECT_EQ(tree != nullptr, c.readable);
    }
}

} // namespace
} // namespace kestrane

#include "platform/LoadableLibrary.h"

#include <gtest/gtest.h>
#include <string>

using kestrane::LoadableLibrary;

// A library of the system is found by its file name where the program's own dependencies are, and
// gives its symbols; an unknown one fails with its name in the reason.
TEST(LoadableLibrary, FoundWhereTheProgramsLibrariesAreSearched) {
    const LoadableLibrary zlib = LoadableLibrary::load("libz.so.1");
    ASSERT_TRUE(zlib.loaded()) << zlib.error();
    EXPECT_TRUE(zlib.error().empty());
    EXPECT_NE(zlib.symbol("zlibVersion"), nullptr);
    EXPECT_EQ(zlib.symbol("kestraneNoSuchSymbol"), nullptr);

    const LoadableLibrary absent = LoadableLibrary::load("libkestrane-no-such-library.so");
    EXPECT_FALSE(absent.loaded());
    EXPECT_NE(absent.error().find("libkestrane-no-such-library.so"), std::string::npos) << absent.error();
    EXPECT_EQ(absent.symbol("zlibVersion"), nullptr);
}

// Only a bare file name is searched: a path would load whatever it names, past the search.
TEST(LoadableLibrary, PathsAreRefused) {
    for (const char* name : {"", "/lib/x86_64-linux-gnu/libz.so.1", "./libz.so.1", "../lib/libz.so.1"}) {
        const LoadableLibrary library = LoadableLibrary::load(name);
        EXPECT_FALSE(library.loaded()) << name;
        EXPECT_FALSE(library.error().empty()) << name;
    }
}

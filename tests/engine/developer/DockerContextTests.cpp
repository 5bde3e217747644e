/*
 * Checks how DockerContext::current finds the Docker endpoint in use from a home folder, a set of
 * environment variables and a function that resolves links. The result holds a name and a label,
 * from which arguments() derives the option for the docker command and summary() the text to show.
 * All inputs are passed in, and the configuration files are created in a temporary tree, so the
 * user's own Docker setup has no influence. The last test also calls the real link resolver on
 * links made for it.
 */
#include "engine/developer/DockerContext.h"
#include "tests/fixtures/MacTree.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;

TEST(DockerContextTests, ContextsAsATable) {
    MacTree tree;
    const fs::path home = tree.root();
    // This is the fallback for every case in the table: the name in the file is used only when the
    // environment names neither a host nor a context.
    tree.file(".docker/config.json", R"({"currentContext": "work"})");
    const auto noLinks = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    // Mimics a default socket that is a link, whatever the machine running the test has at that
    // path.
    const auto linked = [](const std::string& path) -> std::optional<std::string> {
        if (path == "/var/run/docker.sock") return "/home/u/.colima/docker.sock";
        return std::nullopt;
    };
    struct Case {
        std::map<std::string, std::string> environment;
        DockerContext::LinkTarget links;
        DockerContext expected;
        std::string argument;
        std::string summary;
    };
    // DOCKER_HOST is trimmed and wins, under the name default; made of blanks only, it counts as
    // not set. When the default socket is a link, the argument names the resolved socket through
    // --host instead of the context. The final boolean is true for the unix socket and false for
    // the TCP address, and also false when no endpoint is known and the name has to serve as the
    // label. In the last case the summary wraps the name in directional isolates, while the
    // argument keeps it unchanged.
    const std::vector<Case> cases{
        {{{"DOCKER_HOST", "\n tcp://10.0.0.2:2376 \r\n"}},
         noLinks,
         {"default", "tcp://10.0.0.2:2376", std::nullopt, false},
         "--context=default",
         "Ziel: tcp://10.0.0.2:2376 (Docker-Kontext default)"},
        {{{"DOCKER_HOST", "   "}, {"DOCKER_CONTEXT", "default"}},
         linked,
         {"default", "unix:///var/run/docker.sock -> /home/u/.colima/docker.sock",
          "unix:///home/u/.colima/docker.sock", true},
         "--host=unix:///home/u/.colima/docker.sock",
         "Ziel: unix:///var/run/docker.sock -> /home/u/.colima/docker.sock (Docker-Kontext default)"},
        // config.json names "work", whose metadata file is missing.
        {{}, noLinks, {"work", "work", std::nullopt, false}, "--context=work", "Ziel: Docker-Kontext work"},
        // A context named to turn text turns only itself.
        {{{"DOCKER_CONTEXT", "\u202Ekrow"}},
         noLinks,
         {"\u202Ekrow", "\u202Ekrow", std::nullopt, false},
         "--context=\u202Ekrow",
         "Ziel: Docker-Kontext \u2068\u202Ekrow\u2069"},
    };
    for (const Case& c : cases) {
        const DockerContext context = DockerContext::current(home, c.environment, c.links);
        EXPECT_EQ(context, c.expected) << context.label;
        EXPECT_EQ(context.arguments(), std::vector<std::string>{c.argument});
        EXPECT_EQ(context.summary(), c.summary);
    }
}

TEST(DockerContextTests, ConfigNestedDeeperThanTheStackIsRead) {
    MacTree tree;
    // The nested arrays follow currentContext in valid JSON. A parser that used a stack frame for
    // each of the 300,000 levels could crash here, but the name must still be found.
    const std::size_t depth = 300'000;
    tree.file(".docker/config.json", R"({"currentContext": "work", "x": )" + std::string(depth, '[') +
                                         std::string(depth, ']') + "}");
    const auto noLinks = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    EXPECT_EQ(DockerContext::current(tree.root(), {}, noLinks).name, "work");
}

TEST(DockerContextTests, NamedContextFromItsMetadata) {
    MacTree tree;
    // The number is no usable context name, so the name has to come from DOCKER_CONTEXT.
    // DOCKER_CONFIG points to the folder itself, which is why the home folder passed below need
    // not exist.
    tree.file("cfg/config.json", R"({"currentContext": 3})");
    const std::map<std::string, std::string> environment{{"DOCKER_CONFIG", (tree / "cfg").string()},
                                                         {"DOCKER_CONTEXT", "work"}};
    // The metadata folder is named by the SHA-256 of the context name, as sha256sum prints it.
    const std::string command =
        "printf work | sha256sum | cut -d' ' -f1 > '" + (tree / "digest").string() + "'";
    // Without the digest the metadata file would land in the wrong folder, so a failure ends the
    // test here. The command uses printf because a trailing line break would change the hash.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string hex;
    std::ifstream(tree / "digest") >> hex;
    tree.file(
        "cfg/contexts/meta/" + hex + "/meta.json",
        R"({"Metadata": {"Description": " Colima "}, "Endpoints": {"docker": {"Host": "unix:///tmp/d.sock"}}})");
    const DockerContext context =
        DockerContext::current("/nonexistent", environment, DockerContext::resolvedLink);
    // The description is trimmed and placed in front of the host in the label. As the socket is
    // not replaced by a link target, the argument selects the context by name.
    EXPECT_EQ(context, (DockerContext{"work", "Colima, unix:///tmp/d.sock", std::nullopt, true}));
    EXPECT_EQ(context.arguments(), std::vector<std::string>{"--context=work"});

    // Relative link destinations resolve against the link's folder.
    tree.file("run/real.sock", "");
    tree.symlink("run/docker.sock", "real.sock");
    EXPECT_EQ(DockerContext::resolvedLink((tree / "run/docker.sock").string()),
              (tree / "run/real.sock").string());
    // A path that is a regular file and not a link has no target, so the answer is empty instead
    // of the path itself.
    EXPECT_FALSE(DockerContext::resolvedLink((tree / "run/real.sock").string()));
}

} // namespace
} // namespace kestrane

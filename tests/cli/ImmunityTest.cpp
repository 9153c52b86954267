// vrnl's results do not depend on who runs it: the user's git configuration, language and
// environment change nothing, revisions and paths shaped like options are never read as options,
// and the engine's log goes to its file (to the terminal only when asked), secrets masked.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/Regex.h"
#include "handler/VNTask.h"
#include "platform/FileSystem.h"
#include "support/HistoryFixtures.h"
#include "support/HostileEnvironment.h"
#include "support/TestEnvironment.h"

namespace {

using vn::Environment;
using vn::test::chomp;
using vn::test::gitIn;
using vn::test::TempDir;

struct VrnlRun {
    int64_t exitCode;
    std::string out;
    std::string err;
};

VrnlRun vrnlIn(const std::string& folder, const std::vector<std::string>& args,
               const Environment& extra = {}) {
    auto task = VNTask::taskWithCommand(VARNEL_TEST_VRNL, folder, args);
    Environment env{{"NO_COLOR", "1"}};
    env.insert(extra.begin(), extra.end());
    task->setEnvironmentCustomisations(env);
    task->run();
    return {task->exitCode(), task->output(), task->errorOutput()};
}

// Rows that stand for uncommitted work carry the time of the run; every committed date of the
// fixture is in 2024.
std::string withoutRunTimes(const std::string& json) {
    static const vn::Regex date("(\"date\"\\s*:\\s*)\"(?!2024-)[^\"]*\"");
    return date.replaceAll(json, "$1\"(time of the run)\"");
}

// A clone with its upstream, tags, a second branch, a note, a stash, a rename, staged and
// unstaged changes with blank context lines, untracked files, and names that look like
// patterns and pathspec magic.
struct AwkwardRepository {
    TempDir upstreamDir{"varnel-upstream"};
    TempDir cloneDir{"varnel-immune"};
    std::string path = cloneDir.file("work");
    std::string head;

    AwkwardRepository() {
        gitIn(upstreamDir.path(), {"init", "-q", "--bare"});
        gitIn(cloneDir.path(), {"clone", "-q", upstreamDir.path(), "work"});
        const std::string blanks = "one\n\ntwo\nthree\n\n\nfour\nfive\nsix\n\nseven\neight\n";
        write("a.txt", blanks);
        write("b c.txt", "renamed later\nwith two lines\n");
        write("\xC3\xBCmlaut.txt", "\xC3\xA4\xC3\xB6\n");
        write("glob[ab]*?.txt", "pattern-shaped name\n");
        write("globab1.txt", "matched by the pattern\n");
        write(":(icase)magic.txt", "magic-shaped name\n");
        write("MAGIC.txt", "matched by the magic\n");
        write("zebra.md", "sorted last by name\n");
        commit("first", "2024-01-01T10:00:00Z");
        gitIn(path, {"push", "-q", "origin", "main"});
        gitIn(path, {"tag", "v1"});
        gitIn(path, {"tag", "-a", "v2", "-m", "annotated"}, dated("2024-01-01T11:00:00Z"));
        write("a.txt", "one\n\ntwo\nTHREE\n\n\nfour\nfive\nsix\n\nseven\neight\n");
        gitIn(path, {"mv", "b c.txt", "d e.txt"});
        commit("zweite \xC3\x84nderung: umbenannt", "2024-01-02T10:00:00Z");
        gitIn(path, {"checkout", "-q", "-b", "feature"});
        write("f.txt", "feature\n");
        commit("third on feature", "2024-01-03T10:00:00Z");
        gitIn(path, {"checkout", "-q", "main"});
        gitIn(path, {"notes", "add", "-m", "a note"}, dated("2024-01-04T10:00:00Z"));
        write("a.txt", "stashed\n");
        gitIn(path, {"stash", "-q"}, dated("2024-01-05T10:00:00Z"));
        head = chomp(gitIn(path, {"rev-parse", "HEAD"}));

        write("a.txt", "one\n\ntwo\nTHREE\n\n\nfour\nFIVE\nsix\n\nseven\neight\n");
        gitIn(path, {"add", "a.txt"});
        write("a.txt", "one\n\ntwo\nTHREE\n\n\nfour\nFIVE\nsix\n\nseven\neight\nmore\n");
        write("copy.txt", "renamed later\nwith two lines\n");
        gitIn(path, {"add", "copy.txt"});
        write("untracked.txt", "new\n");
        for (const char* name :
             {"glob[ab]*?.txt", "globab1.txt", ":(icase)magic.txt", "MAGIC.txt", "zebra.md"}) {
            append(name, "changed\n");
        }
    }

    void write(const std::string& name, const std::string& text) {
        vn::test::writeFile(vn::fs::appendPathComponent(path, name), text);
    }
    void append(const std::string& name, const std::string& text) {
        std::string file = vn::fs::appendPathComponent(path, name);
        vn::test::writeFile(file, vn::test::readFile(file) + text);
    }
    static std::map<std::string, std::string> dated(const std::string& date) {
        return {{"GIT_AUTHOR_DATE", date}, {"GIT_COMMITTER_DATE", date}};
    }
    void commit(const std::string& message, const std::string& date) {
        gitIn(path, {"add", "-A"});
        gitIn(path, {"commit", "-q", "-m", message}, dated(date));
    }
};

std::vector<std::vector<std::string>> everyJsonCommand(const std::string& head) {
    return {
        {"status"},
        {"status", "--mask", "1023"},
        {"log", "--remotes"},
        {"log", "--branch", "feature"},
        {"log", "--skip", "1", "--limit", "2", "--topo"},
        {"show"},
        {"show", "HEAD~1"},
        {"show", "v2"},
        {"refs"},
        {"blame", "a.txt"},
        {"blame", "a.txt", "--rev", "HEAD~1"},
        {"blame", "d e.txt"},
        {"search", "--message", "zweite"},
        {"search", "--message", "zw.ite"},
        {"search", "--message", "first|zweite"},
        {"search", "--author", "author"},
        {"search", "--content", "THREE"},
        {"search", "--hash", head},
        {"diff"},
        {"diff", "--staged"},
        {"diff", "--rev", "HEAD"},
        {"diff", "--rev", "HEAD~1"},
        {"diff", "--range", "HEAD~1", "HEAD"},
        {"diff", "--range", "v1..feature"},
        {"diff", "a.txt"},
        {"diff", "--context", "1", "a.txt"},
        {"diff", "--staged", "copy.txt"},
        {"overview"},
    };
}

// Runs every command plainly and then with `hostile` added to the environment, and expects
// the same exit status, the same JSON to the byte and the same messages.
void expectSameResults(const std::string& path,
                       const std::vector<std::vector<std::string>>& commands,
                       const Environment& plain, const Environment& hostile) {
    for (std::vector<std::string> args : commands) {
        args.push_back("--json");
        SCOPED_TRACE(::testing::PrintToString(args));
        VrnlRun expected = vrnlIn(path, args, plain);
        VrnlRun actual = vrnlIn(path, args, hostile);
        EXPECT_NE(expected.out, "") << expected.err;
        EXPECT_EQ(actual.exitCode, expected.exitCode) << actual.err;
        EXPECT_EQ(withoutRunTimes(actual.out), withoutRunTimes(expected.out));
        EXPECT_EQ(actual.err, expected.err);
    }
}

// The same file names as the diff in a JSON answer, in order.
std::vector<std::string> filenamesIn(const std::string& json) {
    static const vn::Regex name("\"filename\"\\s*:\\s*\"([^\"]*)\"");
    std::vector<std::string> names;
    for (const auto& match : name.findAll(json)) {
        names.push_back(match.str(1));
    }
    return names;
}

TEST(Immunity, UserSettingsAndGermanChangeNoResult) {
    AwkwardRepository repo;
    std::string why;
    std::optional<Environment> german = vn::test::germanLocale(why);
    ASSERT_TRUE(german) << why;
    TempDir home("varnel-hostile-home");
    EXPECT_GE(vn::test::writeHostileGitConfig(home.path()), 30);
    Environment hostile = *german;
    hostile["HOME"] = home.path();
    Environment plain{{"LC_ALL", "C.UTF-8"}};

    // The settings and the language do reach git when it is run directly.
    auto direct = [&](const std::vector<std::string>& gitArgs) {
        std::vector<std::string> args;
        for (const auto& [name, value] : hostile) {
            args.push_back(name + "=" + value);
        }
        args.push_back("git");
        args.insert(args.end(), gitArgs.begin(), gitArgs.end());
        return vn::test::runProgram(repo.path, "env", args)->output();
    };
    ASSERT_NE(direct({"status"}).find("\x1b["), std::string::npos) << "colour";
    ASSERT_NE(direct({"status", "--long"}).find("Auf Branch main"), std::string::npos) << "German";
    ASSERT_NE(direct({"diff", "--", "a.txt"}).find("EXTERNAL DIFF"), std::string::npos);

    expectSameResults(repo.path, everyJsonCommand(repo.head), plain, hostile);

    // Detached, git names the state in the user's language.
    gitIn(repo.path, {"checkout", "-q", "--detach", "HEAD"});
    ASSERT_NE(direct({"branch"}).find("losgel\xC3\xB6st"), std::string::npos) << direct({"branch"});
    expectSameResults(repo.path, {{"status"}, {"refs"}, {"log"}, {"show"}, {"overview"}}, plain,
                      hostile);
}

TEST(Immunity, VariablesThatPointGitElsewhereChangeNothing) {
    AwkwardRepository repo;
    TempDir other("varnel-other");
    Environment redirecting = vn::test::redirectingGitVariables(other.file("repo"));
    expectSameResults(repo.path, everyJsonCommand(repo.head), {}, redirecting);
    VrnlRun status = vrnlIn(repo.path, {"status", "--json"}, redirecting);
    EXPECT_EQ(status.out.find("other.txt"), std::string::npos) << status.out;
}

TEST(Immunity, PathsAreLiteralNeverPatternsOrMagic) {
    AwkwardRepository repo;
    struct Case {
        std::string file;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"glob[ab]*?.txt", {"glob[ab]*?.txt"}},
        {":(icase)magic.txt", {":(icase)magic.txt"}},
        {"MAGIC.txt", {"MAGIC.txt"}},
        {"*.txt", {}},
        {"glob*", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VrnlRun diff = vrnlIn(repo.path, {"diff", "--json", "--", c.file});
        EXPECT_EQ(diff.exitCode, 0) << diff.err;
        EXPECT_EQ(filenamesIn(diff.out), c.expected) << diff.out;
    }
}

TEST(Immunity, OptionShapedRevisionsAndPathsWriteNoFile) {
    AwkwardRepository repo;
    TempDir victimDir("varnel-victim");
    const std::string victim = victimDir.file("written");
    const std::string output = "--output=" + victim;
    struct Case {
        std::vector<std::string> args;
        bool refused;  // a non-zero exit; otherwise the words are taken literally
    };
    const std::vector<Case> cases = {
        {{"diff", "--rev", output}, true},
        {{"diff", "--rev=" + output}, true},
        {{"diff", "--rev", "-p"}, true},
        {{"diff", "--range", output, "HEAD"}, true},
        {{"diff", "--range", "HEAD", output}, true},
        {{"diff", "--range", output + "..HEAD"}, true},
        {{"diff", "--range", "HEAD.." + output}, true},
        {{"show", "--", output}, true},
        {{"blame", "a.txt", "--rev", output}, true},
        {{"log", "--branch", output}, true},
        {{"search", "--hash", output}, true},
        {{"search", "--range", output}, true},
        {{"search", "--content", output}, true},  // no commit adds that text
        {{"search", "--message", "--exec=touch " + victim}, true},
        {{"check-url", "--", "--upload-pack=touch " + victim}, true},
        {{"diff", "--", output}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        VrnlRun run = vrnlIn(repo.path, c.args);
        if (c.refused) {
            EXPECT_NE(run.exitCode, 0) << run.out;
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.err;
        }
        EXPECT_FALSE(vn::fs::exists(victim));
        std::filesystem::remove(victim);
    }
    VrnlRun refusal = vrnlIn(repo.path, {"diff", "--rev", output});
    EXPECT_EQ(refusal.exitCode, 2);
    EXPECT_NE(refusal.err.find("\"" + output + "\" is not a revision"), std::string::npos)
        << refusal.err;

    // Files named like options are files.
    repo.write("-p", "one\n");
    repo.write("--output=x.txt", "two\n");
    gitIn(repo.path, {"add", "--", "-p", "--output=x.txt"});
    VrnlRun files = vrnlIn(repo.path, {"diff", "--staged", "--json", "--", "--output=x.txt", "-p"});
    EXPECT_EQ(files.exitCode, 0) << files.err;
    EXPECT_EQ(filenamesIn(files.out), (std::vector<std::string>{"--output=x.txt", "-p"}));
    EXPECT_FALSE(vn::fs::exists(vn::fs::appendPathComponent(repo.path, "x.txt")));
    gitIn(repo.path, {"commit", "-q", "-m", "option-shaped names"});
    VrnlRun blame = vrnlIn(repo.path, {"blame", "--json", "--", "--output=x.txt"});
    EXPECT_EQ(blame.exitCode, 0) << blame.err;
    EXPECT_NE(blame.out.find("\"two\""), std::string::npos) << blame.out;
    EXPECT_FALSE(vn::fs::exists(vn::fs::appendPathComponent(repo.path, "x.txt")));
}

TEST(Immunity, EngineLogGoesToItsFileAndToTheTerminalOnlyWhenAsked) {
    AwkwardRepository repo;
    TempDir state("varnel-state");
    std::string logFile = state.file("varnel/varnel.log");
    Environment quiet{{"XDG_STATE_HOME", state.path()}};
    // A warning, without VARNEL_LOG: in the file, not on the terminal.
    VrnlRun refused = vrnlIn(repo.path, {"check-url", "--", "-not-a-url"}, quiet);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_EQ(refused.err.find("Not a repository path or URL"), std::string::npos) << refused.err;
    EXPECT_NE(
        vn::test::readFile(logFile).find("(w) [GIT] Not a repository path or URL: -not-a-url"),
        std::string::npos)
        << vn::test::readFile(logFile);

    // VARNEL_LOG=debug traces every git run on the terminal and in the file, secrets masked.
    const std::string secret = "hunter2-s3cret";
    Environment debug{{"XDG_STATE_HOME", state.path()}, {"VARNEL_LOG", "debug"}};
    VrnlRun status = vrnlIn(repo.path, {"status", "--json"}, debug);
    EXPECT_EQ(status.exitCode, 0) << status.err;
    static const vn::Regex traced(
        "\\(d\\) \\[GIT\\] ran \\S*git --no-pager .* status --porcelain .*\\(in .*\\): exit status "
        "0 after [0-9]+\\.[0-9] ms");
    EXPECT_TRUE(traced.search(status.err)) << status.err;
    VrnlRun url =
        vrnlIn(repo.path, {"check-url", "https://ann:" + secret + "@127.0.0.1:9/r.git"}, debug);
    EXPECT_NE(url.exitCode, 0);
    EXPECT_NE(url.err.find("ls-remote 'https://ann:***@127.0.0.1:9/r.git'"), std::string::npos)
        << url.err;
    std::string logged = vn::test::readFile(logFile);
    EXPECT_TRUE(traced.search(logged)) << logged;
    EXPECT_EQ(url.err.find(secret), std::string::npos) << url.err;
    EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
}

}  // namespace

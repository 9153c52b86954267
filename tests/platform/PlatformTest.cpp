#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/Json.h"
#include "base/Record.h"
#include "platform/FileSystem.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/Preferences.h"
#include "platform/Resources.h"
#include "platform/UserInterface.h"
#include "platform/WorkQueue.h"
#include "support/TestEnvironment.h"

namespace vn {
namespace {

TEST(Log, LineCarriesStampLevelLetterContextPrefixAndMessage) {
    struct Case {
        Log::Level level;
        int context;
        const char* expected;
    };
    const Case cases[] = {
        {Log::Error, Log::Git, "T (e) [GIT] msg"},
        {Log::Warning, Log::Mercurial, "T (w) [MERCURIAL] msg"},
        {Log::Info, Log::Helper, "T (i) [HELPER] msg"},
        {Log::Debug, 7, "T (d) msg"},
        {Log::Verbose, Log::General, "T (v) msg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Log::formatLine("T", c.level, c.context, "msg"), c.expected);
    }
}

TEST(Log, LevelDropsMoreDetailedMessagesAndSinkReceivesLines) {
    std::vector<std::string> lines;
    Log::Sink previous = Log::setSink([&](const std::string& line) { lines.push_back(line); });
    Log::Level saved = Log::level();
    Log::setLevel(Log::Info);
    Log::debug("hidden");
    Log::info("shown", Log::Git);
    Log::setLevel(saved);
    Log::setSink(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" (i) [GIT] shown"), std::string::npos) << lines[0];
    // "2026-11-21 09:36:37.123"
    EXPECT_EQ(lines[0][4], '-');
    EXPECT_EQ(lines[0][19], '.');

    Log::Level parsed;
    EXPECT_TRUE(Log::parseLevel("debug", parsed));
    EXPECT_EQ(parsed, Log::Debug);
    EXPECT_TRUE(Log::parseLevel("16", parsed));
    EXPECT_EQ(parsed, Log::Verbose);
    EXPECT_FALSE(Log::parseLevel("loud", parsed));
}

TEST(Log, SecretsInAMessageNeverReachTheLine) {
    std::vector<std::string> lines;
    Log::Sink previous = Log::setSink([&](const std::string& line) { lines.push_back(line); });
    Log::error("cannot fetch https://ann:hunter2@example.com/r.git: Authorization: Basic aGk=");
    Log::setSink(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("hunter2"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("aGk="), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("https://ann:***@example.com/r.git"), std::string::npos) << lines[0];
}

TEST(LogFile, LinesGoToTheStateFolderReadableByTheUserAloneAndRotate) {
    test::TempDir state;
    std::string saved = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    std::string path = state.file("varnel/varnel.log");
    EXPECT_EQ(Log::logFilePath(), path);

    Log::appendToLogFile("first line");
    Log::appendToLogFile("second line");
    EXPECT_EQ(test::readFile(path), "first line\nsecond line\n");
    auto permissions = std::filesystem::status(path).permissions();
    EXPECT_EQ(permissions & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Far more than the cap: the current file and one older file, each within the cap.
    const std::string line(999, 'x');
    for (std::size_t written = 0; written < 3 * Log::MaxLogFileSize; written += line.size() + 1) {
        Log::appendToLogFile(line);
    }
    Log::appendToLogFile("last line");
    std::error_code error;
    auto current = std::filesystem::file_size(path, error);
    auto older = std::filesystem::file_size(path + ".1", error);
    EXPECT_LE(current, Log::MaxLogFileSize);
    EXPECT_LE(older, Log::MaxLogFileSize);
    EXPECT_GT(older, Log::MaxLogFileSize - 2 * line.size());
    std::string text = test::readFile(path);
    EXPECT_EQ(text.substr(text.size() - 10), "last line\n");
    EXPECT_EQ(test::readFile(path + ".1").find("first line"), std::string::npos);

    // A file removed under it is created again.
    std::filesystem::remove_all(state.file("varnel"));
    Log::appendToLogFile("again");
    EXPECT_EQ(test::readFile(path), "again\n");

    ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    Log::appendToLogFile("back in the sandbox");
}

TEST(InternalAssertion, IsLoggedAndReachesTheInstalledHandler) {
    std::string seen;
    AssertionHandler previous = setAssertionHandler([&](std::string_view t) { seen = t; });
    internalAssertion("should be overridden by subclasses!");
    setAssertionHandler(previous);
    EXPECT_EQ(seen, "should be overridden by subclasses!");
}

TEST(Json, RecordsKeepKeyOrderAndTypes) {
    Record nested{{"z", 1}, {"a", nullptr}};
    Record r{{"text", "quote \" backslash \\ newline \n"},
             {"neg", -5},
             {"big", static_cast<uint64_t>(18446744073709551615ULL)},
             {"pi", 3.25},
             {"yes", true},
             {"list", Value::Array{1, "two"}},
             {"nested", nested}};
    std::string json = toJson(Value(r));
    EXPECT_EQ(json,
              "{\"text\":\"quote \\\" backslash \\\\ newline \\n\",\"neg\":-5,"
              "\"big\":18446744073709551615,\"pi\":3.25,\"yes\":true,\"list\":[1,\"two\"],"
              "\"nested\":{\"z\":1,\"a\":null}}");
    auto back = parseJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->record(), r);
    EXPECT_EQ(back->record()->keys(), r.keys());
}

TEST(Json, InvalidTextIsRepairedAndDatesAreISO) {
    EXPECT_EQ(toJson(Value(std::string("caf\xE9"))), "\"caf\xEF\xBF\xBD\"");
    Value::Date date = std::chrono::system_clock::from_time_t(1700000000);
    EXPECT_EQ(toJson(Value(date)), "\"2023-11-14T22:13:20Z\"");
    std::string error;
    EXPECT_FALSE(parseJson("{\"a\":", &error));
    EXPECT_FALSE(error.empty());
}

struct Described : Object {
    Value jsonValue() const override { return Record{{"kind", "described"}}; }
};

TEST(Json, ModelObjectsWriteTheirOwnValue) {
    Record r{{"entry", std::make_shared<Described>()}};
    EXPECT_EQ(toJson(Value(r)), "{\"entry\":{\"kind\":\"described\"}}");
    EXPECT_TRUE(r["entry"].objectAs<Described>());
}

struct Streamed : Object {
    void writeJson(JsonWriter& w) const override {
        w.beginObject();
        w.member("lines", static_cast<int64_t>(3));
        w.member("text", "caf\xE9");
        w.endObject();
    }
};

TEST(JsonWriter, StreamsInChunksToTheSinkAndObjectsWriteThemselves) {
    std::string streamed;
    int chunks = 0;
    Value::Array big;
    for (int i = 0; i < 20000; ++i) {
        big.push_back(Record{{"index", i}, {"object", std::make_shared<Streamed>()}});
    }
    {
        JsonWriter writer(
            [&](std::string_view chunk) {
                streamed.append(chunk);
                ++chunks;
            },
            false);
        writer.value(Value(big));
    }
    EXPECT_GT(chunks, 1) << "a large value is handed over while it is written";
    EXPECT_EQ(streamed, toJson(Value(big)));
    EXPECT_EQ(toJson(Value(Value::Array{std::make_shared<Streamed>()})),
              "[{\"lines\":3,\"text\":\"caf\xEF\xBF\xBD\"}]");
}

TEST(Value, ReadersConvertLikeTheirTextualForms) {
    EXPECT_TRUE(Value("YES").toBool());
    EXPECT_TRUE(Value("true").toBool());
    EXPECT_TRUE(Value("12").toBool());
    EXPECT_FALSE(Value("0").toBool());
    EXPECT_FALSE(Value("no").toBool());
    EXPECT_EQ(Value(" 42").toInt(), 42);
    EXPECT_EQ(Value("x").toInt(7), 7);
    EXPECT_EQ(Value(5).toString(), "5");
    EXPECT_EQ(Value(nullptr).toString("none"), "none");
    EXPECT_EQ(Value(2), Value(2.0));
    Record r;
    r.set("a", 1).set("b", 2).set("a", 3);
    EXPECT_EQ(r.keys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r.integer("a"), 3);
    EXPECT_TRUE(r["missing"].isNull());
}

TEST(Format, FillsConversionsInOrder) {
    EXPECT_EQ(format("'%@' failed with code %ld:'%@'", "git log", 128, "fatal"),
              "'git log' failed with code 128:'fatal'");
    EXPECT_EQ(format("100%% of %d", 3), "100% of 3");
    EXPECT_EQ(format("%@ and %@", "one"), "one and ");
}

TEST(NotificationCenter, DeliversByNameAndSenderUntilTheObservationEnds) {
    auto& center = NotificationCenter::defaultCenter();
    int a = 0, b = 0;
    int senderA, senderB;
    std::vector<std::string> seen;
    {
        auto onlyA = center.addObserver("test.ping", &senderA, [&](const Notification& n) {
            seen.push_back(n.userInfo.string("text"));
        });
        auto any = center.addObserver(
            "test.ping", nullptr, [&](const Notification& n) { (n.sender == &senderA ? a : b)++; });
        center.post("test.ping", &senderA, Record{{"text", "hello"}});
        center.post("test.ping", &senderB);
        center.post("test.other", &senderA);
    }
    center.post("test.ping", &senderA);
    EXPECT_EQ(seen, (std::vector<std::string>{"hello"}));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
}

TEST(NotificationCenter, ObserverRemovedDuringAPostIsNotCalledAfterwards) {
    auto& center = NotificationCenter::defaultCenter();
    NotificationCenter::Observation second;
    int secondCalls = 0;
    auto first = center.addObserver("test.remove", nullptr, [&](auto&) { second.reset(); });
    second = center.addObserver("test.remove", nullptr, [&](auto&) { ++secondCalls; });
    center.post("test.remove", nullptr);
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, MainThreadPostsArriveOnTheMainLoop) {
    auto& center = NotificationCenter::defaultCenter();
    std::thread::id deliveredOn;
    bool delivered = false;
    auto observation = center.addObserver("test.main", nullptr, [&](auto&) {
        deliveredOn = std::this_thread::get_id();
        delivered = true;
    });
    std::thread worker([&] { center.postOnMainThread(Notification{"test.main", nullptr, {}}); });
    worker.join();
    EXPECT_FALSE(delivered) << "queued, not delivered on the worker";
    ASSERT_TRUE(MainLoop::main()->runUntil([&] { return delivered; }, 5));
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

TEST(WorkQueue, GroupWaitsForAllWorkIncludingNestedWaits) {
    std::atomic<int> done{0};
    WorkGroup outer;
    // More waiting jobs than base threads: each waits for work queued behind it.
    for (int i = 0; i < 12; ++i) {
        WorkQueue::global().async(outer, [&] {
            WorkGroup inner;
            for (int j = 0; j < 3; ++j) {
                WorkQueue::global().async(inner, [&] { ++done; });
            }
            inner.wait();
        });
    }
    ASSERT_TRUE(outer.waitFor(30)) << "nested waits starved the pool";
    EXPECT_EQ(done.load(), 36);
}

TEST(Preferences, DefaultsStoredValuesAndReload) {
    Preferences& prefs = Preferences::standard();
    EXPECT_EQ(prefs.integerForKey("gitWhichOne"), 0);
    EXPECT_FALSE(prefs.hasStoredValue("gitWhichOne"));
    EXPECT_EQ(prefs.stringForKey("unknownKey"), "");

    ASSERT_TRUE(prefs.set("gitCustomPath", "/opt/git"));
    prefs.reload();
    EXPECT_EQ(prefs.stringForKey("gitCustomPath"), "/opt/git");
    EXPECT_EQ(prefs.filePath(), test::sandboxPath() + "/config/varnel/preferences.json");
    prefs.remove("gitCustomPath");
    prefs.reload();
    EXPECT_EQ(prefs.stringForKey("gitCustomPath"), "");
}

TEST(Preferences, UnreadableFileFallsBackToDefaultsWithoutLosingIt) {
    Preferences& prefs = Preferences::standard();
    std::string path = prefs.filePath();
    test::writeFile(path, "{ not json");
    prefs.reload();
    EXPECT_EQ(prefs.integerForKey("gitWhichOne"), 0);
    EXPECT_EQ(test::readFile(path), "{ not json");
    std::remove(path.c_str());
    prefs.reload();
}

TEST(Resources, FoundFromTheEnvironmentAndLocalisedTextsByKey) {
    EXPECT_TRUE(fs::isDirectory(Resources::path()));
    EXPECT_EQ(localized("GitAheadAnnotate"), "%@ ahead");
    EXPECT_EQ(localizedFormat("TaskCantCreateOutputFile", "/x"),
              "The output file /x could not be created.");
    EXPECT_EQ(localized("NoSuchKey"), "NoSuchKey");
    EXPECT_EQ(AppData::path(), test::sandboxPath() + "/data/varnel");
    EXPECT_TRUE(fs::isDirectory(AppData::path()));
}

// Every key the program asks for has its text in the shipped table: a missing one would show
// the key itself to the user.
TEST(Resources, EveryTextTheSourcesAskForIsInTheTable) {
    auto table = parseJson(test::readFile(Resources::pathFor("strings/en.json")));
    ASSERT_TRUE(table && table->record());
    std::filesystem::path sources(VARNEL_SOURCE_DIR);
    std::size_t asked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sources)) {
        if (entry.path().extension() != ".cpp") {
            continue;
        }
        std::string text = test::readFile(entry.path().string());
        for (std::string_view call : {"localized(\"", "localizedFormat(\""}) {
            for (std::size_t at = text.find(call); at != std::string::npos;
                 at = text.find(call, at + 1)) {
                std::size_t start = at + call.size();
                std::string key = text.substr(start, text.find('"', start) - start);
                ++asked;
                EXPECT_TRUE(table->record()->find(key)) << key << " in " << entry.path();
            }
        }
    }
    EXPECT_GT(asked, 8u);
}

TEST(Resources, ShippedToolLinksPointAtRunnableTools) {
    for (const char* tool : {"git_local/bin/git", "mercurial_local/hg_local"}) {
        SCOPED_TRACE(tool);
        EXPECT_TRUE(fs::isExecutableFile(Resources::pathFor(tool)));
    }
    EXPECT_TRUE(fs::isDirectory(Resources::pathFor("git_local/libexec/git-core")));
}

TEST(UserInterface, DefaultAnswersTheDefaultButtonAndCanBeReplaced) {
    struct Recording : UserInterface {
        int showAlert(const Alert& alert) override {
            titles.push_back(alert.title);
            return 1;
        }
        std::vector<std::string> titles;
    };
    EXPECT_EQ(UserInterface::current()->showAlert({"t", "m", {"OK", "Cancel"}}), 0);
    auto recording = std::make_shared<Recording>();
    UserInterface::install(recording);
    EXPECT_EQ(UserInterface::current()->showAlert({"Error encountered", "m", {}}), 1);
    UserInterface::install(nullptr);
    EXPECT_EQ(recording->titles, (std::vector<std::string>{"Error encountered"}));
}

TEST(FileSystem, AtomicWriteLeavesTheOldFileWholeWhenItFails) {
    test::TempDir dir;
    std::string path = dir.file("settings");
    ASSERT_TRUE(fs::writeFileAtomically(path, "old"));
    // A folder where the file should go cannot be replaced by rename, even by root.
    std::string folderPath = dir.file("folder");
    fs::makeDirectories(folderPath + "/inside");
    std::string error;
    EXPECT_FALSE(fs::writeFileAtomically(folderPath, "new", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::isDirectory(folderPath + "/inside"));
    EXPECT_EQ(test::readFile(path), "old");
    // No temporary file is left behind.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2);
}

TEST(FileSystem, PathHelpers) {
    EXPECT_EQ(fs::lastPathComponent("/a/b/git"), "git");
    EXPECT_EQ(fs::lastPathComponent("/a/b/"), "b");
    EXPECT_EQ(fs::deletingLastPathComponent("/a/b/git"), "/a/b");
    EXPECT_EQ(fs::deletingLastPathComponent("/git"), "/");
    EXPECT_EQ(fs::deletingLastPathComponent("git"), "");
    EXPECT_EQ(fs::appendPathComponent("/a/", "/b"), "/a/b");
    EXPECT_EQ(fs::expandTilde("~/x"), fs::homeDirectory() + "/x");
    EXPECT_TRUE(fs::findExecutable("sh"));
    EXPECT_FALSE(fs::findExecutable("no-such-tool-anywhere"));
}

}  // namespace
}  // namespace vn

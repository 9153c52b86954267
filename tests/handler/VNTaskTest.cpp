#include "handler/VNTask.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "base/TextEncoding.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/Preferences.h"
#include "platform/Resources.h"
#include "platform/UserInterface.h"
#include "support/TestEnvironment.h"

namespace {

using vn::test::TempDir;
using vn::test::writeScript;

// Records what a task posts, in order, with the text each output notification brought.
struct Recorder {
    explicit Recorder(const VNTask& task) {
        auto& center = vn::NotificationCenter::defaultCenter();
        auto* t = const_cast<VNTask*>(&task);
        observations.push_back(
            center.addObserver(VNTask::OutputReceivedNotification, t, [this, t](auto&) {
                events.push_back("out");
                outputChunks.push_back(t->newOutput());
            }));
        observations.push_back(
            center.addObserver(VNTask::ErrorOutputReceivedNotification, t, [this, t](auto&) {
                events.push_back("err");
                errorChunks.push_back(t->newErrorOutput());
            }));
        observations.push_back(center.addObserver(VNTask::CompletedNotification, t,
                                                  [this](auto&) { events.push_back("done"); }));
    }
    int count(const std::string& name) const {
        return static_cast<int>(std::count(events.begin(), events.end(), name));
    }
    std::vector<vn::NotificationCenter::Observation> observations;
    std::vector<std::string> events;
    std::vector<std::string> outputChunks;
    std::vector<std::string> errorChunks;
};

// Launches on the main thread and drives the main loop until the task reports completion.
void launchAsyncAndWait(const std::shared_ptr<VNTask>& task, const Recorder& recorder) {
    ASSERT_TRUE(vn::MainLoop::isMainThread());
    task->launch();
    bool done = vn::MainLoop::main()->runUntil([&] { return recorder.count("done") > 0; }, 30);
    ASSERT_TRUE(done) << "task did not complete";
}

struct CountingDelegate : VNAuthenticationDelegate {
    void authenticationFailed(const std::string& path, const std::string& remote) override {
        calls.emplace_back(path, remote);
    }
    std::vector<std::pair<std::string, std::string>> calls;
};

TEST(VNTaskDisplayCommand, LeavesOutNoiseAndQuotesArgumentsWithBlanks) {
    struct Case {
        const char* name;
        std::string command;
        std::vector<std::string> args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"git colour pair left out",
         "/usr/bin/git",
         {"-c", "color.diff=false", "log", "--format=%H %s"},
         "git log \"--format=%H %s\" "},
        {"git default arguments",
         "/opt/git_local/bin/git",
         {"--no-pager", "--exec-path=/x", "--literal-pathspecs", "-c", "core.quotepath=false", "-c",
          "column.ui=never", "-c", "user.name=A B", "status"},
         "git -c \"user.name=A B\" status "},
        {"secrets masked",
         "/usr/bin/git",
         {"-c", "http.extraHeader=Authorization: Bearer s3cr3t", "fetch",
          "https://ann:s3cr3t@example.com/r.git"},
         "git -c http.extraHeader=*** fetch https://ann:***@example.com/r.git "},
        {"colour pair kept for a non-git command",
         "/usr/bin/hg",
         {"-c", "color.ui=false", "log", "--config", "x=1", "--template=t"},
         "hg -c color.ui=false log x=1 "},
        {"svn prefix", "/usr/bin/svnversion", {"-n"}, "svn -n "},
        {"other command uses its name", "/usr/bin/patch", {"-p1", "web.cacerts=/a"}, "patch -p1 "},
        {"no arguments", "/bin/true", {}, "true "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VNTask task(c.command, "/", c.args);
        EXPECT_EQ(task.displayCommand(), c.expected);
        EXPECT_EQ(task.exitCode(), -1);
        EXPECT_FALSE(task.success());
        EXPECT_FALSE(task.isRunning());
    }
}

TEST(VNTaskRun, CollectsOutputErrorAndExitStatus) {
    TempDir dir;
    std::string script =
        writeScript(dir.path(), "tool.sh", "echo \"out $1\"; echo 'err line' >&2; pwd; exit 3\n");
    auto task = VNTask::taskWithCommand(script, dir.path(), {"a b"});
    EXPECT_FALSE(task->run());
    EXPECT_EQ(task->exitCode(), 3);
    EXPECT_EQ(task->termination(), VNTask::Termination::Exited);
    EXPECT_EQ(task->output(), "out a b\n" + dir.path() + "\n");
    EXPECT_EQ(task->errorOutput(), "err line\n");

    auto ok = VNTask::taskWithCommand("/bin/true", dir.path(), {});
    EXPECT_TRUE(ok->run());
    EXPECT_EQ(ok->exitCode(), 0);
}

// Every line logged while it lives; the level is debug meanwhile.
class CapturedDebugLog {
  public:
    CapturedDebugLog() : level_(vn::Log::level()) {
        vn::Log::setLevel(vn::Log::Debug);
        previous_ = vn::Log::setSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~CapturedDebugLog() {
        vn::Log::setSink(previous_);
        vn::Log::setLevel(level_);
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

  private:
    vn::Log::Level level_;
    vn::Log::Sink previous_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST(VNTaskTrace, DebugLevelTracesEachRunWithSecretsMasked) {
    CapturedDebugLog log;
    TempDir dir;
    const std::string secret = "s3cr3tT0ken";
    auto exited = VNTask::taskWithCommand(
        "/bin/sh", dir.path(),
        {"-c", "exit 3", "sh", "-c", "http.extraHeader=Authorization: Bearer " + secret,
         "https://ann:" + secret + "@example.com/r.git", "--password", secret, "plain word"});
    exited->run();
    auto missing = VNTask::taskWithCommand("/nonexistent/tool", dir.path(), {"--token=" + secret});
    missing->run();
    auto nowhere = VNTask::taskWithCommand("/bin/true", dir.file("gone"), {});
    nowhere->run();

    std::vector<std::string> lines = log.lines();
    auto lineWith = [&](const std::string& text) -> std::string {
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos) {
                return line;
            }
        }
        return "";
    };
    std::string ran = lineWith("ran /bin/sh ");
    ASSERT_NE(ran, "") << ::testing::PrintToString(lines);
    EXPECT_NE(ran.find("(d) "), std::string::npos) << ran;
    EXPECT_NE(ran.find(" -c 'http.extraHeader=***' 'https://ann:***@example.com/r.git' --password "
                       "'***' 'plain word' (in " +
                       dir.path() + "): exit status 3 after "),
              std::string::npos)
        << ran;
    EXPECT_EQ(ran.substr(ran.size() - 3), " ms");
    EXPECT_NE(lineWith("ran /nonexistent/tool '--token=***'"), "");
    EXPECT_NE(lineWith("could not start"), "");
    EXPECT_NE(lineWith("the folder does not exist"), "");
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

TEST(VNTaskTrace, NothingIsTracedAboveTheDebugLevel) {
    CapturedDebugLog log;
    vn::Log::setLevel(vn::Log::Info);
    VNTask::taskWithCommand("/bin/true", "/", {})->run();
    EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
}

TEST(VNTaskRun, MissingWorkingFolderFailsWithoutStartingAProcess) {
    TempDir dir;
    std::string marker = dir.file("ran");
    std::string script = writeScript(dir.path(), "tool.sh", "touch '" + marker + "'\n");
    auto task = VNTask::taskWithCommand(script, dir.file("no/such/folder"), {});
    Recorder recorder(*task);
    EXPECT_FALSE(task->run());
    EXPECT_EQ(task->errorOutput(), "Path does not exist");
    EXPECT_EQ(task->exitCode(), -1);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"done"}));
    EXPECT_FALSE(vn::fs::exists(marker));
}

TEST(VNTaskRun, ProgramThatCannotStartBecomesErrorOutputAndCompletion) {
    TempDir dir;
    auto task = VNTask::taskWithCommand(dir.file("missing-tool"), dir.path(), {});
    Recorder recorder(*task);
    EXPECT_FALSE(task->run());
    EXPECT_EQ(task->termination(), VNTask::Termination::CouldNotStart);
    EXPECT_EQ(task->exitCode(), -1);
    EXPECT_NE(task->errorOutput().find("missing-tool"), std::string::npos);
    EXPECT_EQ(task->errorOutput().back(), '\n');
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"err", "done"}));
}

TEST(VNTaskRun, ProgressiveOutputOffPostsOneOutputNotification) {
    TempDir dir;
    std::string script = writeScript(dir.path(), "tool.sh",
                                     "for i in 1 2 3 4 5; do echo line $i; sleep 0.02; done\n");
    auto task = VNTask::taskWithCommand(script, dir.path(), {});
    Recorder recorder(*task);
    EXPECT_TRUE(task->run());
    EXPECT_EQ(recorder.count("out"), 1);
    EXPECT_EQ(recorder.outputChunks,
              (std::vector<std::string>{"line 1\nline 2\nline 3\nline 4\nline 5\n"}));
    EXPECT_EQ(recorder.events.back(), "done");
}

TEST(VNTaskRun, CharacterSplitAcrossChunksAppearsOnceAndWhole) {
    TempDir dir;
    // The euro sign is E2 82 AC; the pause makes the reader see the first two bytes alone.
    std::string script = writeScript(
        dir.path(), "tool.sh", "printf 'price \\342\\202'; sleep 0.3; printf '\\254 ok\\n'\n");
    for (bool asynchronous : {false, true}) {
        SCOPED_TRACE(asynchronous ? "asynchronous" : "synchronous");
        auto task = VNTask::taskWithCommand(script, dir.path(), {});
        task->setReturnProgressiveOutput(true);
        Recorder recorder(*task);
        if (asynchronous) {
            launchAsyncAndWait(task, recorder);
        } else {
            task->run();
        }
        EXPECT_EQ(task->output(), "price \xE2\x82\xAC ok\n");
        std::string joined;
        for (const std::string& chunk : recorder.outputChunks) {
            EXPECT_TRUE(vn::isValidUTF8(chunk)) << chunk;
            joined += chunk;
        }
        EXPECT_EQ(joined, task->output());
    }
}

TEST(VNTaskRun, ProgressiveOutputArrivesWhileTheProgramRuns) {
    TempDir dir;
    std::string script = writeScript(dir.path(), "tool.sh", "echo first; sleep 0.3; echo second\n");
    auto task = VNTask::taskWithCommand(script, dir.path(), {});
    task->setReturnProgressiveOutput(true);
    Recorder recorder(*task);
    launchAsyncAndWait(task, recorder);
    EXPECT_EQ(recorder.outputChunks, (std::vector<std::string>{"first\n", "second\n"}));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"out", "out", "done"}));
}

TEST(VNTaskRun, InvalidUTF8FallsBackToLegacyEncodingsOrIsRepaired) {
    TempDir dir;
    // "caf" and 0xE9: e acute in Latin-1 and Windows-1252, not UTF-8.
    std::string script = writeScript(dir.path(), "tool.sh", "printf 'caf\\351\\n'\n");
    auto strict = VNTask::taskWithCommand(script, dir.path(), {});
    strict->run();
    EXPECT_EQ(strict->output(), "caf\xC3\xA9\n");

    auto lossy = VNTask::taskWithCommand(script, dir.path(), {});
    lossy->setLossyUTF8Output(true);
    lossy->run();
    EXPECT_EQ(lossy->output(), "caf\xEF\xBF\xBD\n");

    // With progressive output the invalid line waits for its end, then decodes by itself.
    auto progressive = VNTask::taskWithCommand(script, dir.path(), {});
    progressive->setReturnProgressiveOutput(true);
    Recorder recorder(*progressive);
    progressive->run();
    EXPECT_EQ(progressive->output(), "caf\xC3\xA9\n");
    EXPECT_EQ(recorder.count("out"), 1);

    auto raw = VNTask::taskWithCommand(script, dir.path(), {});
    raw->setRawOutput(true);
    raw->run();
    EXPECT_EQ(raw->output(), "caf\xE9\n");
}

// One line in another encoding decides nothing for the lines around it, on either stream and
// whether output arrives at the end or while the tool runs.
TEST(VNTaskRun, EachLineIsDecodedByItself) {
    TempDir dir;
    // UTF-8 CJK, a Latin-1 line, UTF-8 again, Windows-1252's euro sign, a line without end.
    const std::string printed =
        "printf '\\346\\227\\245\\346\\234\\254.txt\\ncaf\\351\\n"
        "na\\303\\257ve\\n\\200 5\\n\\346\\227\\245'";
    const std::string expected =
        "\xE6\x97\xA5\xE6\x9C\xAC.txt\ncaf\xC3\xA9\nna\xC3\xAFve\n\xE2\x82\xAC 5\n\xE6\x97\xA5";
    const std::string lossyExpected =
        "\xE6\x97\xA5\xE6\x9C\xAC.txt\ncaf\xEF\xBF\xBD\nna\xC3\xAFve\n\xEF\xBF\xBD 5\n"
        "\xE6\x97\xA5";
    struct Case {
        const char* name;
        bool progressive;
        bool lossy;
        bool toStderr;
    };
    const Case cases[] = {
        {"standard output", false, false, false},
        {"progressive", true, false, false},
        {"lossy", false, true, false},
        {"progressive and lossy", true, true, false},
        {"standard error", false, false, true},
    };
    std::string script = writeScript(dir.path(), "tool.sh", printed + "\n" + printed + " >&2\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto task = VNTask::taskWithCommand(script, dir.path(), {});
        task->setReturnProgressiveOutput(c.progressive);
        task->setLossyUTF8Output(c.lossy);
        task->run();
        EXPECT_EQ(c.toStderr ? task->errorOutput() : task->output(),
                  c.lossy ? lossyExpected : expected);
    }
}

TEST(VNTaskRun, SanitizersFilterEachDecodedChunk) {
    TempDir dir;
    std::string script = writeScript(dir.path(), "tool.sh", "echo secret; echo noise >&2\n");
    auto task = VNTask::taskWithCommand(script, dir.path(), {});
    task->setOutputSanitizer([](const std::string& s) {
        std::string r = s;
        r.replace(r.find("secret"), 6, "******");
        return r;
    });
    task->setErrorOutputSanitizer([](const std::string&) { return std::string(); });
    Recorder recorder(*task);
    task->run();
    EXPECT_EQ(task->output(), "******\n");
    EXPECT_EQ(task->errorOutput(), "");
    EXPECT_EQ(recorder.count("err"), 0);
}

TEST(VNTaskRun, NewOutputHandsOutEachStretchOnce) {
    TempDir dir;
    auto task = VNTask::taskWithCommand("/bin/echo", dir.path(), {"hello"});
    task->run();
    EXPECT_EQ(task->newOutput(), "hello\n");
    EXPECT_EQ(task->newOutput(), "");
    EXPECT_EQ(task->newErrorOutput(), "");
}

TEST(VNTaskRun, KilledProcessIsNotASuccess) {
    TempDir dir;
    std::string script = writeScript(dir.path(), "tool.sh", "echo before; kill -TERM $$\n");
    auto task = VNTask::taskWithCommand(script, dir.path(), {});
    EXPECT_FALSE(task->run());
    EXPECT_EQ(task->termination(), VNTask::Termination::Signalled);
    EXPECT_EQ(task->terminationSignal(), SIGTERM);
    EXPECT_EQ(task->exitCode(), 128 + SIGTERM);
    EXPECT_EQ(task->output(), "before\n");
}

TEST(VNTaskRun, TerminateStopsARunningAsynchronousTask) {
    TempDir dir;
    auto task = VNTask::taskWithCommand("/bin/sleep", dir.path(), {"30"});
    Recorder recorder(*task);
    task->terminate();  // before launch: nothing happens
    task->launch();
    EXPECT_TRUE(task->isRunning());
    task->terminate();
    ASSERT_TRUE(vn::MainLoop::main()->runUntil([&] { return recorder.count("done") > 0; }, 10));
    EXPECT_FALSE(task->isRunning());
    EXPECT_FALSE(task->success());
    EXPECT_EQ(task->termination(), VNTask::Termination::Signalled);
}

TEST(VNTaskRun, TerminateFromAnotherThreadStopsASynchronousRun) {
    TempDir dir;
    auto task = VNTask::taskWithCommand("/bin/sleep", dir.path(), {"30"});
    std::thread killer([task] {
        while (!task->isRunning()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        task->terminate();
    });
    EXPECT_FALSE(task->run());
    killer.join();
    EXPECT_EQ(task->termination(), VNTask::Termination::Signalled);
}

TEST(VNTaskRun, WorkerThreadLaunchIsSynchronous) {
    TempDir dir;
    auto task = VNTask::taskWithCommand("/bin/echo", dir.path(), {"from worker"});
    std::thread worker([task] { task->launch(); });
    worker.join();
    // Completed on the worker, without the main loop running.
    EXPECT_TRUE(task->success());
    EXPECT_EQ(task->output(), "from worker\n");
}

TEST(VNTaskOutputFile, WritesAndAppendsStandardOutputToAFile) {
    TempDir dir;
    std::string file = dir.file("out.txt");
    auto first = VNTask::taskWithCommand("/bin/echo", dir.path(), {"one"}, file);
    EXPECT_TRUE(first->run());
    EXPECT_EQ(first->output(), "");
    EXPECT_EQ(vn::test::readFile(file), "one\n");

    auto second = VNTask::taskWithCommand("/bin/echo", dir.path(), {"two"}, file);
    second->setAppendPipedOutput(true);
    EXPECT_TRUE(second->run());
    EXPECT_EQ(vn::test::readFile(file), "one\ntwo\n");

    auto replace = VNTask::taskWithCommand("/bin/echo", dir.path(), {"three"}, file);
    EXPECT_TRUE(replace->run());
    EXPECT_EQ(vn::test::readFile(file), "three\n");

    // Appending to a file that does not exist yet creates it.
    std::string fresh = dir.file("fresh.txt");
    auto append = VNTask::taskWithCommand("/bin/echo", dir.path(), {"new"}, fresh);
    append->setAppendPipedOutput(true);
    EXPECT_TRUE(append->run());
    EXPECT_EQ(vn::test::readFile(fresh), "new\n");
}

TEST(VNTaskOutputFile, FileThatCannotBeCreatedIsReported) {
    TempDir dir;
    // A regular file where a folder should be: even root cannot create a file below it.
    vn::test::writeFile(dir.file("blocker"), "x");
    std::string file = dir.file("blocker/out.txt");
    auto task = VNTask::taskWithCommand("/bin/echo", dir.path(), {"x"}, file);
    Recorder recorder(*task);
    EXPECT_FALSE(task->run());
    EXPECT_NE(task->errorOutput().find(file), std::string::npos);
    EXPECT_EQ(task->errorOutput().find("TaskCantCreateOutputFile"), std::string::npos)
        << "the localised text should be used, not its key";
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"err", "done"}));
}

TEST(VNTaskStdin, AttachStdinGivesTheChildATerminal) {
    TempDir dir;
    std::string script =
        writeScript(dir.path(), "tool.sh", "if [ -t 0 ]; then echo tty; else echo none; fi\n");
    auto plain = VNTask::taskWithCommand(script, dir.path(), {});
    plain->run();
    EXPECT_EQ(plain->output(), "none\n");

    auto withTty = VNTask::taskWithCommand(script, dir.path(), {});
    withTty->setAttachStdin(true);
    withTty->run();
    EXPECT_EQ(withTty->output(), "tty\n");
    EXPECT_EQ(withTty->ttyFileDescriptor(), -1) << "released when the process ended";
}

class VNTaskAuthentication : public ::testing::Test {
  protected:
    // A tool that counts its runs in a file and fails with the given output.
    std::shared_ptr<VNTask> failingTask(const std::string& body) {
        std::string script = writeScript(dir.path(), "tool.sh",
                                         "echo run >> '" + runs() + "'\n" + body + "\nexit 1\n");
        auto task = VNTask::taskWithCommand(script, dir.path(), {});
        task->setRemoteInfo("origin");
        task->setAuthenticationFailedDelegate(delegate);
        return task;
    }
    std::string runs() const { return dir.file("runs"); }
    int runCount() const {
        std::string text = vn::test::readFile(runs());
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    TempDir dir;
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
};

TEST_F(VNTaskAuthentication, PermissionDeniedOnStandardOutputReRunsAtMostThreeTimes) {
    auto task = failingTask("echo 'Permission denied (publickey).'");
    Recorder recorder(*task);
    EXPECT_FALSE(task->run());
    EXPECT_EQ(runCount(), 4) << "the first run and three re-runs";
    EXPECT_EQ(task->authRetryCount(), 3);
    ASSERT_EQ(delegate->calls.size(), 3u);
    EXPECT_EQ(delegate->calls[0], std::make_pair(dir.path(), std::string("origin")));
    // Each re-run starts with cleared output.
    EXPECT_EQ(task->output(), "Permission denied (publickey).\n");
    EXPECT_EQ(recorder.count("done"), 4);
}

TEST_F(VNTaskAuthentication, EachPatternOnStandardErrorCounts) {
    for (const char* line :
         {"fatal: Authentication failed for 'x'", "AUTHORIZATION FAILED",
          "git@host: Permission denied", "svn: Network connection closed unexpectedly"}) {
        SCOPED_TRACE(line);
        std::remove(runs().c_str());
        delegate->calls.clear();
        auto task = failingTask(std::string("echo '") + line + "' >&2");
        task->run();
        EXPECT_EQ(runCount(), 4);
    }
}

TEST_F(VNTaskAuthentication, CancelledPromptStopsReRuns) {
    auto task =
        failingTask("echo 'Authentication failed' >&2; echo 'User cancelled password prompt.' >&2");
    EXPECT_FALSE(task->run());
    EXPECT_EQ(runCount(), 1);
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(VNTaskAuthentication, NoDelegateOrSuppressedPromptsMeansNoReRun) {
    auto withoutDelegate = failingTask("echo 'Authentication failed' >&2");
    withoutDelegate->setAuthenticationFailedDelegate({});
    EXPECT_FALSE(withoutDelegate->run());
    EXPECT_EQ(runCount(), 1);

    auto suppressed = failingTask("echo 'Authentication failed' >&2");
    suppressed->setSuppressUserPrompts(true);
    EXPECT_FALSE(suppressed->run());
    EXPECT_EQ(runCount(), 2);
    EXPECT_EQ(delegate->calls.size(), 1u) << "the failure is still reported";
}

TEST_F(VNTaskAuthentication, UnrelatedFailureIsNotRetried) {
    auto task = failingTask("echo 'fatal: not a git repository' >&2");
    EXPECT_FALSE(task->run());
    EXPECT_EQ(runCount(), 1);
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(VNTaskAuthentication, AsynchronousRunReRunsAndCompletesOnce) {
    auto task = failingTask("echo 'Authentication failed' >&2");
    Recorder recorder(*task);
    launchAsyncAndWait(task, recorder);
    vn::MainLoop::main()->runUntil([] { return false; }, 0.2);  // nothing further arrives
    EXPECT_EQ(runCount(), 4);
    EXPECT_EQ(recorder.count("done"), 1);
    EXPECT_FALSE(task->success());
}

class VNTaskEnvironment : public ::testing::Test {
  protected:
    void TearDown() override {
        for (const char* key : {"gitWhichOne", "gitCustomPath", "gitFlowWhichOne",
                                "gitFlowCustomPath", "gpgProgram", "gitDisableSSLCheck"}) {
            vn::Preferences::standard().remove(key);
        }
    }
    static std::string res(const std::string& relative) { return vn::Resources::pathFor(relative); }
};

TEST_F(VNTaskEnvironment, GitRunsGetTheToolFoldersFirstOnPath) {
    VNTask task("/usr/bin/git", "/", {});
    vn::Environment env{{"PATH", "/usr/bin:/bin"}};
    task.addStandardEnvironment(env);
    // git-flow and git-lfs each have their own shipped folder.
    EXPECT_EQ(env["PATH"], res("bin") + ":" + res("git_local/bin") + ":" +
                               res("git_local/gitflow") + ":" + res("git_local/git-lfs") +
                               ":/usr/bin:/bin");
    EXPECT_EQ(env["GIT_EXEC_PATH"], res("git_local/libexec/git-core"));
    EXPECT_EQ(env["PYTHONDONTWRITEBYTECODE"], "1");
    EXPECT_EQ(env.count("GIT_SSL_NO_VERIFY"), 0u);
}

TEST_F(VNTaskEnvironment, CustomToolsAndPreferencesShapeTheGitEnvironment) {
    auto& prefs = vn::Preferences::standard();
    prefs.set("gitWhichOne", 1);
    prefs.set("gitCustomPath", "/opt/git/bin/git");
    prefs.set("gitFlowWhichOne", 1);
    prefs.set("gitFlowCustomPath", "/opt/git/bin/git-flow");  // same folder as git: not repeated
    prefs.set("gpgProgram", "/opt/gnupg/bin");
    prefs.set("gitDisableSSLCheck", true);
    VNTask task("/opt/git/bin/git", "/", {});
    task.additionalPathComponents().push_back("/extra");
    vn::Environment env;  // no PATH at all
    task.addStandardEnvironment(env);
    EXPECT_EQ(env["PATH"],
              res("bin") + ":/opt/git/bin:" + res("git_local/git-lfs") + ":/opt/gnupg/bin:/extra");
    EXPECT_EQ(env.count("GIT_EXEC_PATH"), 0u);
    EXPECT_EQ(env["GIT_SSL_NO_VERIFY"], "1");
}

TEST_F(VNTaskEnvironment, MercurialRunsGetHgAndThenGitAdditions) {
    VNTask task("/usr/bin/hg", "/", {});
    vn::Environment env{{"PATH", "/usr/bin"}};
    task.addStandardEnvironment(env);
    EXPECT_EQ(env["HGPLAIN"], "1");
    EXPECT_EQ(env["HGENCODING"], "UTF-8");
    EXPECT_EQ(env["HGRCPATH"], "~/.hgrc:" + vn::AppData::pathFor("hgrc_userext_disable") + ":" +
                                   vn::AppData::pathFor("hgrc_varnel"));
    EXPECT_NE(env["PATH"].find(":/usr/bin:/usr/bin"), std::string::npos)
        << "the svn folder follows the old PATH: " << env["PATH"];
    EXPECT_EQ(env["PATH"].rfind(res("bin") + ":", 0), 0u);
    EXPECT_TRUE(env.count("GIT_EXEC_PATH"));
}

TEST_F(VNTaskEnvironment, GitAndHgRunsLoseWhatRedirectsGitAndSpeakTheCLocale) {
    const std::vector<std::string> redirecting = {
        "GIT_DIR",
        "GIT_WORK_TREE",
        "GIT_INDEX_FILE",
        "GIT_OBJECT_DIRECTORY",
        "GIT_ALTERNATE_OBJECT_DIRECTORIES",
        "GIT_NAMESPACE",
        "GIT_COMMON_DIR",
        "GIT_CEILING_DIRECTORIES",
        "GIT_CONFIG",
        "GIT_CONFIG_PARAMETERS",
        "GIT_CONFIG_COUNT",
        "GIT_CONFIG_KEY_0",
        "GIT_CONFIG_VALUE_0",
        "GIT_CONFIG_KEY_12",
        "GIT_PREFIX",
        "GIT_EXTERNAL_DIFF",
        "GIT_DIFF_OPTS",
        "GIT_PAGER",
        "PAGER",
        "GIT_PAGER_IN_USE",
        "GIT_LITERAL_PATHSPECS",
        "GIT_GLOB_PATHSPECS",
        "GIT_NOGLOB_PATHSPECS",
        "GIT_ICASE_PATHSPECS",
        "GIT_TRACE",
        "GIT_TRACE2_EVENT",
        "GIT_TRACE_PACKET",
        "GIT_NOTES_REF",
        "GIT_REPLACE_REF_BASE",
        "GIT_NO_REPLACE_OBJECTS",
        "GIT_SHALLOW_FILE",
        "GIT_PRINT_SHA1_ELLIPSIS",
        "LANGUAGE",
    };
    // What the user chose for identity, transport and which configuration files exist stays.
    const vn::Environment kept = {
        {"GIT_CONFIG_NOSYSTEM", "1"},  {"GIT_CONFIG_GLOBAL", "/home/u/.gitconfig-work"},
        {"GIT_AUTHOR_NAME", "Ann"},    {"GIT_COMMITTER_EMAIL", "ann@example.com"},
        {"GIT_SSH_COMMAND", "ssh -v"}, {"GIT_EDITOR", "nano"},
        {"HOME", "/home/u"},           {"LANG", "de_DE.UTF-8"},
    };
    for (const char* command : {"/usr/bin/git", "/usr/bin/hg"}) {
        SCOPED_TRACE(command);
        vn::Environment env = kept;
        for (const std::string& name : redirecting) {
            env[name] = "/elsewhere";
        }
        env["LC_ALL"] = "de_DE.UTF-8";
        env["LC_MESSAGES"] = "fr_FR.UTF-8";
        VNTask task(command, "/", {});
        task.addStandardEnvironment(env);
        for (const std::string& name : redirecting) {
            EXPECT_EQ(env.count(name), 0u) << name;
        }
        for (const auto& [name, value] : kept) {
            EXPECT_EQ(env[name], value) << name;
        }
        // LC_ALL outranks LANG and every LC_* variable.
        EXPECT_EQ(env["LC_ALL"], "C.UTF-8");
    }

    // A run that needs one of them sets it itself; the password-prompt run is cleaned too.
    ::setenv("GIT_DIR", "/elsewhere/.git", 1);
    ::setenv("GIT_INDEX_FILE", "/elsewhere/index", 1);
    VNTask customised("/usr/bin/git", "/", {});
    customised.setEnvironmentCustomisations(vn::Environment{{"GIT_INDEX_FILE", "/tmp/index"}});
    vn::Environment prepared = customised.preparedEnvironment();
    EXPECT_EQ(prepared.count("GIT_DIR"), 0u);
    EXPECT_EQ(prepared["GIT_INDEX_FILE"], "/tmp/index");
    VNTask askpass("/usr/bin/git", "/", {});
    askpass.configureSSHAskpassForUser("me", "h", "https://h/r.git", true);
    EXPECT_EQ(askpass.askpassEnvironment()->count("GIT_DIR"), 0u);
    EXPECT_EQ(askpass.askpassEnvironment()->at("LC_ALL"), "C.UTF-8");
    ::unsetenv("GIT_DIR");
    ::unsetenv("GIT_INDEX_FILE");
}

TEST_F(VNTaskEnvironment, OtherCommandsGetNeitherAddition) {
    VNTask task("/usr/bin/patch", "/", {});
    vn::Environment env{{"PATH", "/usr/bin"}};
    task.addStandardEnvironment(env);
    EXPECT_EQ(env, (vn::Environment{{"PATH", "/usr/bin"}}));
}

TEST_F(VNTaskEnvironment, CustomisationsReachTheProcessButNotAnAskpassRun) {
    TempDir dir;
    std::string script = writeScript(
        dir.path(), "env.sh", "echo \"[$varnelRepoPath][$AUTH_HOSTNAME][$AUTH_NO_PROMPTS]\"\n");
    auto task = VNTask::taskWithCommand(script, dir.path(), {});
    task->setEnvironmentCustomisations(vn::Environment{{"varnelRepoPath", "/repo"}});
    task->run();
    EXPECT_EQ(task->output(), "[/repo][][]\n");

    task->configureSSHAskpassForUser("me", "example.com", "https://example.com/r.git", true);
    EXPECT_EQ(task->askpassEnvironment()->at("SSH_ASKPASS"), res("bin/VarnelLogin"));
    EXPECT_EQ(task->askpassEnvironment()->at("DISPLAY"), "NONE");
    task->setSuppressUserPrompts(true);
    task->run();
    EXPECT_EQ(task->output(), "[][example.com][1]\n");
    task->setSuppressUserPrompts(false);
    EXPECT_EQ(task->askpassEnvironment()->count("AUTH_NO_PROMPTS"), 0u);

    VNTask noAskpassVariable("/usr/bin/git", "/", {});
    noAskpassVariable.setSuppressUserPrompts(true);
    noAskpassVariable.configureSSHAskpassForUser("me", "h", "u", false);
    EXPECT_EQ(noAskpassVariable.askpassEnvironment()->count("SSH_ASKPASS"), 0u);
    EXPECT_EQ(noAskpassVariable.askpassEnvironment()->at("AUTH_NO_PROMPTS"), "1");
}

}  // namespace

namespace {

TEST(VNTaskDescriptors, RunningOutOfDescriptorsShowsTheAlertAndPostsNoCompletion) {
    struct Recording : vn::UserInterface {
        int showAlert(const vn::Alert& alert) override {
            titles.push_back(alert.title);
            return 0;
        }
        std::vector<std::string> titles;
    };
    auto ui = std::make_shared<Recording>();
    vn::UserInterface::install(ui);
    auto task = VNTask::taskWithCommand("/bin/true", "/", {});
    Recorder recorder(*task);

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
        filler.push_back(fd);
    }
    // Three descriptors stay free: the standard-error pipe takes two, the standard-output pipe
    // then fails, and the sanitizers' own checks still find a pipe's worth once that is released.
    for (int i = 0; i < 3; ++i) {
        ::close(filler.back());
        filler.pop_back();
    }
    task->launch();
    for (int fd : filler) {
        ::close(fd);
    }
    setrlimit(RLIMIT_NOFILE, &saved);
    vn::UserInterface::install(nullptr);

    EXPECT_EQ(ui->titles, (std::vector<std::string>{"System error"}));
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_FALSE(task->success());
}

}  // namespace

namespace {

TEST(VNTaskProcessGroup, ChildrenShareTheRunnersProcessGroup) {
    TempDir dir;
    // Field 5 of /proc/PID/stat is the process group.
    std::string script = writeScript(dir.path(), "tool.sh", "cut -d' ' -f5 /proc/$$/stat\n");
    auto task = VNTask::taskWithCommand(script, dir.path(), {});
    ASSERT_TRUE(task->run());
    EXPECT_EQ(task->output(), std::to_string(getpgrp()) + "\n");
}

}  // namespace

#include "git/VNRepoHandlerGit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "base/Regex.h"
#include "handler/GitSettings.h"
#include "platform/FileCredentialStore.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/Preferences.h"
#include "platform/Resources.h"
#include "platform/UserInterface.h"
#include "support/TestEnvironment.h"

namespace {

using vn::test::GitRepository;
using vn::test::TempDir;

// Stands in for the front end: keeps every alert and the thread it was shown on.
struct RecordingUserInterface : vn::UserInterface {
    int showAlert(const vn::Alert& alert) override {
        std::lock_guard<std::mutex> lock(mutex);
        alerts.push_back(alert);
        threads.push_back(std::this_thread::get_id());
        return 0;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return alerts.size();
    }
    std::mutex mutex;
    std::vector<vn::Alert> alerts;
    std::vector<std::thread::id> threads;
};

struct InstalledUserInterface {
    InstalledUserInterface() { vn::UserInterface::install(ui); }
    ~InstalledUserInterface() { vn::UserInterface::install(nullptr); }
    std::shared_ptr<RecordingUserInterface> ui = std::make_shared<RecordingUserInterface>();
};

struct CapturedLog {
    CapturedLog() {
        previous = vn::Log::setSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
        });
    }
    ~CapturedLog() { vn::Log::setSink(previous); }
    std::string all() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string text;
        for (const auto& line : lines) {
            text += line + "\n";
        }
        return text;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
    vn::Log::Sink previous;
};

// Restores the git preferences a test changes.
struct GitPreferences {
    ~GitPreferences() {
        auto& prefs = vn::Preferences::standard();
        prefs.remove("gitWhichOne");
        prefs.remove("gitCustomPath");
    }
    void useCustomGit(const std::string& path) {
        vn::Preferences::standard().set("gitWhichOne", 1);
        vn::Preferences::standard().set("gitCustomPath", path);
    }
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::shared_ptr<VNTask> runGit(VNRepoHandlerGit& handler, const std::string& path,
                               const std::string& command, const std::vector<std::string>& args) {
    auto all = handler.defaultArgsForPath(path, command);
    all.insert(all.end(), args.begin(), args.end());
    auto task = VNTask::taskWithCommand(handler.gitPath(), path, all);
    task->run();
    return task;
}

TEST(VNRepoHandlerGitArguments, DefaultArgumentsInTheirOrder) {
    GitPreferences prefs;
    // Colour and quoting off first, as git's own users know them, then the other pins.
    std::vector<std::string> quiet = {
        "--literal-pathspecs", "-c", "color.branch=false",        "-c", "color.diff=false",    "-c",
        "color.status=false",  "-c", "diff.mnemonicprefix=false", "-c", "core.quotepath=false"};
    for (const std::string& setting : vn::GitSettings::pinned()) {
        if (std::find(quiet.begin(), quiet.end(), setting) == quiet.end()) {
            quiet.insert(quiet.end(), {"-c", setting});
        }
    }
    EXPECT_GE(vn::GitSettings::pinned().size(), 30u);
    struct Case {
        const char* name;
        bool shipped;
        const char* version;
        std::vector<std::string> configs;
        std::vector<std::string> expected;
    };
    std::vector<std::string> shippedNew = {
        "--no-pager", "--exec-path=" + vn::Resources::path() + "/git_local/libexec/git-core"};
    shippedNew.insert(shippedNew.end(), quiet.begin(), quiet.end());
    shippedNew.insert(shippedNew.end(), {"-c", "credential.helper=varnel", "status"});
    std::vector<std::string> customOld = {"--no-pager"};
    customOld.insert(customOld.end(), quiet.begin(), quiet.end());
    customOld.insert(customOld.end(),
                     {"-c", "user.name=A B", "-c", "gpg.program=/x/vngpg.sh", "commit"});
    const std::vector<Case> cases = {
        {"shipped git with a credential helper", true, "2.39.5", {}, shippedNew},
        {"custom old git with configs",
         false,
         "1.7.9",
         {"user.name=A B", "gpg.program=/x/vngpg.sh"},
         customOld},
    };
    auto handler = std::make_shared<VNRepoHandlerGit>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.shipped) {
            vn::Preferences::standard().set("gitWhichOne", 0);
        } else {
            prefs.useCustomGit("/usr/bin/git");
        }
        handler->setDetectedGitVersion(c.version);
        const char* command = c.expected.back().c_str();
        EXPECT_EQ(handler->defaultArgsForPath("/repo", command, c.configs), c.expected);
        if (c.configs.empty()) {
            EXPECT_EQ(handler->defaultArgsForPath("/repo", command), c.expected);
        }
    }
    EXPECT_EQ(handler->gitflowArgsForPath("/repo", "feature"), std::vector<std::string>{"feature"});
}

TEST(VNRepoHandlerGitArguments, ToolPathsFollowTheWhichOnePreferences) {
    GitPreferences prefs;
    auto handler = std::make_shared<VNRepoHandlerGit>();
    EXPECT_EQ(handler->gitPath(), vn::Resources::pathFor("git_local/bin/git"));
    EXPECT_EQ(handler->gitFlowPath(), vn::Resources::pathFor("git_local/gitflow/git-flow"));
    EXPECT_EQ(handler->gitLfsPath(), vn::Resources::pathFor("git_local/git-lfs/git-lfs"));
    prefs.useCustomGit("/opt/git/bin/git");
    EXPECT_EQ(handler->gitPath(), "/opt/git/bin/git");
}

TEST(VNRepoHandlerGitArguments, RealGitGivesUncolouredUnquotedOutput) {
    GitRepository repo;
    // The settings that would colour and quote the output if the defaults did not win.
    repo.git({"config", "color.ui", "always"});
    repo.git({"config", "core.quotepath", "true"});
    repo.git({"config", "diff.mnemonicprefix", "true"});
    repo.commitFile("tracked.txt", "one\n", "first");
    repo.write("tracked.txt", "two\n");
    const std::string umlauts =
        "Gr\xC3\xBC\xC3\x9F"
        "e Welt.txt";
    const std::string quote = "q\"uote \xC3\xBC.txt";
    repo.write(umlauts, "x");
    repo.write(quote, "y");

    auto plain = vn::test::runProgram(repo.path(), "git", {"status", "--short"});
    ASSERT_NE(plain->output().find("\x1b["), std::string::npos) << "precondition: git colours";
    auto plainList = vn::test::runProgram(repo.path(), "git", {"ls-files", "-o"});
    ASSERT_NE(plainList->output().find("\\303"), std::string::npos) << "precondition: quoting";

    auto handler = std::make_shared<VNRepoHandlerGit>();
    auto status = runGit(*handler, repo.path(), "status", {"--short"});
    ASSERT_TRUE(status->success()) << status->errorOutput();
    EXPECT_EQ(status->output().find('\x1b'), std::string::npos) << status->output();
    std::set<std::string> paths;
    for (const std::string& line : lines(status->output())) {
        paths.insert(vn::unquoteToolPath(line.substr(3)));
    }
    EXPECT_EQ(paths, (std::set<std::string>{"tracked.txt", umlauts, quote}));

    auto listing = runGit(*handler, repo.path(), "ls-files", {"-o"});
    ASSERT_TRUE(listing->success()) << listing->errorOutput();
    auto listed = lines(listing->output());
    EXPECT_NE(std::find(listed.begin(), listed.end(), umlauts), listed.end())
        << "a name with letters beyond ASCII and a blank comes back as it is: "
        << listing->output();

    auto diff = runGit(*handler, repo.path(), "diff", {});
    ASSERT_TRUE(diff->success()) << diff->errorOutput();
    EXPECT_EQ(diff->output().find('\x1b'), std::string::npos);
    EXPECT_NE(diff->output().find("--- a/tracked.txt\n+++ b/tracked.txt\n"), std::string::npos)
        << diff->output();
    // The pinned settings are noise to the user; the credential helper is not.
    EXPECT_EQ(status->displayCommand(), "git -c credential.helper=varnel status --short ");
}

TEST(VNRepoHandlerGitVersion, CredentialHelperFromVersion1_7_10) {
    struct Case {
        const char* version;
        bool uses;
    };
    const std::vector<Case> cases = {
        {"1.7.9", false},     {"1.7.10", true},  {"2.0", true},    {"1.8", true},
        {"1.7", false},       {"1", false},      {"", false},      {"1.7.9.5", false},
        {"1.7.10.rc0", true}, {"0.99.9", false}, {"2.39.5", true}, {"2.45.1.windows.1", true},
        {"1.7.11-rc1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(VNRepoHandlerGit::versionUsesCredentialHelper(c.version), c.uses);
        auto handler = std::make_shared<VNRepoHandlerGit>();
        handler->setDetectedGitVersion(c.version);
        EXPECT_EQ(handler->useGitCredHelper(), c.uses);
        auto args = handler->defaultArgsForPath("/repo", "fetch");
        bool helperInArgs =
            std::find(args.begin(), args.end(), "credential.helper=varnel") != args.end();
        EXPECT_EQ(helperInArgs, c.uses);
    }
}

TEST(VNRepoHandlerGitVersion, DetectsTheVersionOfTheGitInUse) {
    GitPreferences prefs;
    auto reference = vn::test::runProgram(vn::fs::homeDirectory(), "git", {"--version"});
    auto expected = vn::Regex("git version (\\S+)").find(reference->output());
    ASSERT_TRUE(expected);
    auto handler = std::make_shared<VNRepoHandlerGit>();
    vn::Record shipped = handler->versionDetails();
    EXPECT_EQ(shipped.string("number"), expected->str(1));
    EXPECT_TRUE(shipped.boolean("standard"));
    EXPECT_EQ(shipped.string("location"), "Internal");
    EXPECT_TRUE(shipped.boolean("exists"));

    // Choosing another git is noticed without restarting.
    TempDir folder("oldgit");
    std::string oldGit = vn::test::writeScript(folder.path(), "git", "echo 'git version 1.7.9'\n");
    prefs.useCustomGit(oldGit);
    vn::Record custom = handler->versionDetails();
    EXPECT_EQ(custom.string("number"), "1.7.9");
    EXPECT_FALSE(custom.boolean("standard"));
    EXPECT_EQ(custom.string("location"), oldGit);
    EXPECT_FALSE(handler->useGitCredHelper());

    prefs.useCustomGit(folder.file("missing/git"));
    vn::Record missing = handler->versionDetails();
    EXPECT_EQ(missing.string("number"), "");
    EXPECT_FALSE(missing.boolean("exists"));
    EXPECT_FALSE(handler->useGitCredHelper()) << "unknown versions get the password prompt";
}

TEST(VNRepoHandlerGitVersion, TheAnswerIsKeptForTheBinaryAsItIsOnDisk) {
    struct Case {
        const char* output;
        const char* number;
    };
    for (const Case& c : std::vector<Case>{
             {"git version 2.39.5\n", "2.39.5"},
             {"git version 2.45.1.windows.1\r\n", "2.45.1.windows.1"},
             {"git version\t2.1.0 (Apple Git-1)\n", "2.1.0"},
             {"versioned git\ngit version 1.8.0\n", "1.8.0"},
             {"unknown build\nno number\n", "unknown build"},
         }) {
        EXPECT_EQ(VNRepoHandlerGit::parseVersionOutput(c.output), c.number) << c.output;
    }

    // Each run of the stand-in git leaves a line behind.
    GitPreferences prefs;
    TempDir folder("keptversion");
    std::string runs = folder.file("runs");
    auto install = [&](const std::string& version) {
        return vn::test::writeScript(
            folder.path(), "git",
            "echo run >> '" + runs + "'\necho 'git version " + version + "'\n");
    };
    auto runCount = [&] {
        std::string text = vn::fs::readFile(runs).value_or("");
        return std::count(text.begin(), text.end(), '\n');
    };
    prefs.useCustomGit(install("2.40.0"));
    EXPECT_EQ(std::make_shared<VNRepoHandlerGit>()->versionDetails().string("number"), "2.40.0");
    EXPECT_EQ(runCount(), 1);
    // A new process asks the cache, not git.
    EXPECT_EQ(std::make_shared<VNRepoHandlerGit>()->versionDetails().string("number"), "2.40.0");
    EXPECT_EQ(runCount(), 1);
    // Another build of git in the same place is asked again.
    install("2.41.10");
    EXPECT_EQ(std::make_shared<VNRepoHandlerGit>()->versionDetails().string("number"), "2.41.10");
    EXPECT_EQ(runCount(), 2);
}

TEST(VNRepoHandlerGitRemotes, AskpassAndIdentityForEachKindOfRemote) {
    GitRepository repo;
    repo.git({"remote", "add", "origin", "https://alice@example.com/team/repo.git"});
    repo.git({"remote", "add", "work", "git@github.com:owner/repo.git"});
    struct Case {
        const char* remote;
        const char* version;
        bool askpass;
        const char* url;
        const char* user;
        const char* host;
    };
    const std::vector<Case> cases = {
        {"origin", "2.39.5", false, "https://alice@example.com/team/repo.git", "alice",
         "example.com"},
        {"origin", "1.7.9", true, "https://alice@example.com/team/repo.git", "alice",
         "example.com"},
        {"HTTPS://Example.COM/x.git", "2.0", false, "HTTPS://Example.COM/x.git", "", "example.com"},
        {"http://host.example/x.git", "2.0", false, "http://host.example/x.git", "",
         "host.example"},
        {"work", "2.39.5", true, "git@github.com:owner/repo.git", "git", "github.com"},
        {"ssh://bob@host.example:2222/x.git", "2.39.5", true, "ssh://bob@host.example:2222/x.git",
         "bob", "host.example"},
        {"/srv/git/repo.git", "2.39.5", true, "/srv/git/repo.git", "", ""},
        {"upstream", "2.39.5", true, "upstream", "", ""},
    };
    auto handler = std::make_shared<VNRepoHandlerGit>();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.remote) + " with git " + c.version);
        handler->setDetectedGitVersion(c.version);
        std::string user = "stale", host = "stale", url = "stale";
        handler->userAndHost(repo.path(), c.remote, user, host, url);
        EXPECT_EQ(url, c.url);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(handler->useSshAskPass(url), c.askpass);

        auto task = VNTask::taskWithCommand(handler->gitPath(), repo.path(), {"fetch"});
        handler->configureSSHAskpass(repo.path(), c.remote, *task);
        const auto& env = task->askpassEnvironment();
        ASSERT_TRUE(env);
        EXPECT_EQ(env->count("SSH_ASKPASS"), c.askpass ? 1u : 0u);
        EXPECT_EQ(env->at("AUTH_USERNAME"), c.user);
        EXPECT_EQ(env->at("AUTH_HOSTNAME"), c.host);
        EXPECT_EQ(env->at("AUTH_URL"), c.url);
        EXPECT_EQ(task->remoteInfo(), c.remote);
    }
}

TEST(VNRepoHandlerGitRemotes, AuthenticationFailureDropsOnlyThatRemotesPassword) {
    TempDir folder("creds");
    auto store = std::make_shared<vn::FileCredentialStore>(folder.file("credentials.json"));
    vn::CredentialStore::setShared(store);
    ASSERT_TRUE(store->setPasswordForURL("https://alice@example.com/", "", "pw-alice"));
    ASSERT_TRUE(store->setPasswordForURL("https://bob@example.com/", "", "pw-bob"));
    GitRepository repo;
    repo.git({"remote", "add", "origin", "https://alice@example.com/team/repo.git"});

    // A command that fails the way git does when the server refuses the password.
    std::string refused = vn::test::writeScript(
        folder.path(), "refused", "echo 'fatal: Authentication failed for x' >&2\nexit 128\n");
    auto handler = std::make_shared<VNRepoHandlerGit>();
    auto task = VNTask::taskWithCommand(refused, repo.path(), {});
    handler->configureSSHAskpass(repo.path(), "origin", *task);
    task->setSuppressUserPrompts(true);
    EXPECT_FALSE(task->run());
    EXPECT_EQ(task->authRetryCount(), 1);

    EXPECT_FALSE(store->passwordForURL("https://alice@example.com/"));
    EXPECT_EQ(store->passwordForURL("https://bob@example.com/"), "pw-bob");
    vn::CredentialStore::setShared(nullptr);
}

TEST(VNRepoHandlerGitFailures, HeadComplaintsOfAnEmptyRepositoryAreNoError) {
    InstalledUserInterface installed;
    struct Case {
        const char* name;
        const char* error;
        bool display;
        bool alert;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"ambiguous HEAD",
         "fatal: ambiguous argument 'HEAD': unknown revision or path not in the working tree.",
         true, false, false},
        {"bad default revision", "fatal: bad default revision 'HEAD'", true, false, false},
        {"bad revision", "fatal: bad revision 'HEAD'\n", true, false, false},
        {"unresolvable ref", "error: can't resolve ref: \"HEAD\"", true, false, false},
        {"another revision", "fatal: ambiguous argument 'HEADS': unknown revision", true, true,
         true},
        {"lower-case head is another name", "fatal: ambiguous argument 'head'", true, true, true},
        {"a real failure, shown", "fatal: not a git repository", true, true, true},
        {"a real failure, only logged", "fatal: not a git repository", false, false, true},
    };
    auto handler = std::make_shared<VNRepoHandlerGit>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installed.ui->alerts.clear();
        CapturedLog log;
        handler->handleGitFailure("git status", 128, c.error, c.display);
        const std::string expectedText =
            std::string("'git status' failed with code 128:'") + c.error + "'";
        EXPECT_EQ(log.all().find("[GIT] " + expectedText) != std::string::npos, c.logged)
            << log.all();
        ASSERT_EQ(installed.ui->alerts.size(), c.alert ? 1u : 0u);
        if (c.alert) {
            EXPECT_EQ(installed.ui->alerts[0].title, "Error encountered");
            EXPECT_EQ(installed.ui->alerts[0].message, expectedText);
            EXPECT_EQ(installed.ui->alerts[0].buttons, std::vector<std::string>{"OK"});
        }
    }

    // The same holds for what git really says in a repository without commits.
    GitRepository empty;
    installed.ui->alerts.clear();
    for (const char* command : {"rev-parse", "log"}) {
        auto task = runGit(*handler, empty.path(), command, {"HEAD"});
        ASSERT_FALSE(task->success());
        handler->handleGitFailure(std::string("git ") + command, task->exitCode(),
                                  task->errorOutput(), true);
    }
    EXPECT_TRUE(installed.ui->alerts.empty());
}

TEST(VNRepoHandlerGitFailures, AlertsAppearOnTheMainThreadWithoutPasswords) {
    InstalledUserInterface installed;
    CapturedLog log;
    auto handler = std::make_shared<VNRepoHandlerGit>();
    std::thread worker([&] {
        handler->handleGitFailure(
            "git fetch", 128,
            "fatal: unable to access 'https://alice:s3cret@example.com/r.git/': 403", true);
    });
    worker.join();
    EXPECT_EQ(installed.ui->count(), 0u) << "not shown on the worker thread";
    ASSERT_TRUE(vn::MainLoop::main()->runUntil([&] { return installed.ui->count() == 1; }, 10));
    EXPECT_EQ(installed.ui->threads[0], std::this_thread::get_id());
    EXPECT_EQ(installed.ui->alerts[0].message.find("s3cret"), std::string::npos);
    EXPECT_NE(installed.ui->alerts[0].message.find("alice:***@example.com"), std::string::npos);
    EXPECT_EQ(log.all().find("s3cret"), std::string::npos);
}

// Keeps what the checking command printed, as it arrived.
struct OutputRecorder : VNPathOrURLValidationDelegate {
    void validatePathOrURLOutputReceived(const vn::Notification& notification,
                                         VNTask& task) override {
        ++notifications;
        if (notification.name == VNTask::ErrorOutputReceivedNotification) {
            errors += task.newErrorOutput();
        } else {
            output += task.newOutput();
        }
    }
    int notifications = 0;
    std::string output;
    std::string errors;
};

TEST(VNRepoHandlerGitValidation, LsRemoteTellsRepositoriesFromOtherPaths) {
    GitRepository repo;
    repo.commitFile("a.txt", "a\n", "first");
    TempDir bareFolder("bare");
    std::string bare = bareFolder.file("shared.git");
    vn::test::runProgram(bareFolder.path(), "git", {"init", "-q", "--bare", bare});
    repo.git({"push", "-q", bare, "main"});
    TempDir plain("plain");

    struct Case {
        const char* name;
        std::string target;
        bool valid;
        const char* inOutput;
        const char* inErrors;
    };
    const std::vector<Case> cases = {
        {"working copy", repo.path(), true, "\trefs/heads/main", ""},
        {"bare repository through a file URL", "file://" + bare, true, "\trefs/heads/main", ""},
        {"plain folder", plain.path(), false, "", "does not appear to be a git repository"},
        {"missing folder", plain.file("missing"), false, "", "fatal"},
        {"empty text", "", false, "", ""},
        {"text git would read as an option", "--upload-pack=touch x", false, "", ""},
    };
    auto handler = std::make_shared<VNRepoHandlerGit>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputRecorder recorder;
        EXPECT_EQ(handler->validatePathOrURL(c.target, &recorder), c.valid);
        EXPECT_NE(recorder.output.find(c.inOutput), std::string::npos) << recorder.output;
        EXPECT_NE(recorder.errors.find(c.inErrors), std::string::npos) << recorder.errors;
        if (c.target.empty() || c.target[0] == '-') {
            EXPECT_EQ(recorder.notifications, 0) << "nothing runs";
        }
    }
    EXPECT_TRUE(handler->validatePathOrURL(repo.path(), nullptr));
}

TEST(VNRepoHandlerGitTemplates, TemplateFolderUnlessTheUserHasOne) {
    GitPreferences prefs;
    auto handler = std::make_shared<VNRepoHandlerGit>();
    std::vector<std::string> args{"init"};
    handler->addTemplateArguments(args);
    EXPECT_EQ(args, (std::vector<std::string>{"init", "--template=" + vn::Resources::path() +
                                                          "/git_local/share/git-core/templates"}));

    // A custom git finds its templates two folders above the executable.
    TempDir prefix("prefix");
    vn::fs::makeDirectories(prefix.file("bin"));
    std::string customGit = prefix.file("bin/git");
    ASSERT_EQ(::symlink(vn::fs::findExecutable("git").value().c_str(), customGit.c_str()), 0);
    vn::test::writeFile(prefix.file("share/git-core/templates/marker"), "from the templates\n");
    prefs.useCustomGit(customGit);
    args = {"init", "-q"};
    handler->addTemplateArguments(args);
    EXPECT_EQ(args.back(), "--template=" + prefix.path() + "/share/git-core/templates");
    TempDir target("target");
    auto init = VNTask::taskWithCommand(handler->gitPath(), target.path(), [&] {
        auto all = handler->defaultArgsForPath(target.path(), "init");
        all.insert(all.end(), args.begin() + 1, args.end());
        return all;
    }());
    ASSERT_TRUE(init->run()) << init->errorOutput();
    EXPECT_TRUE(vn::fs::exists(target.file(".git/marker")));

    auto configured = vn::test::runProgram(vn::fs::homeDirectory(), "git",
                                           {"config", "--global", "init.templateDir", "/mine"});
    ASSERT_TRUE(configured->success());
    args = {"clone"};
    handler->addTemplateArguments(args);
    EXPECT_EQ(args, std::vector<std::string>{"clone"});
    vn::test::runProgram(vn::fs::homeDirectory(), "git",
                         {"config", "--global", "--unset", "init.templateDir"});
}

}  // namespace

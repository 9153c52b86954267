#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "PaneTestSupport.h"
#include "desktop/VNProgressWindow.h"
#include "desktop/VNRemoteSheets.h"
#include "git/VNGitPushBranchEntry.h"
#include "git/VNRepoHandlerGit.h"
#include "handler/VNTask.h"
#include "hg/VNRepoHandlerMercurial.h"
#include "platform/NotificationCenter.h"
#include "platform/Preferences.h"
#include "support/HgRepository.h"
#include "support/TestEnvironment.h"

namespace {

using vn::desktop::VNFetchSheet;
using vn::desktop::VNMercurialPullSheet;
using vn::desktop::VNMercurialPushSheet;
using vn::desktop::VNProgressWindow;
using vn::desktop::VNPullSheet;
using vn::desktop::VNPushSheet;
using vn::desktop::VNRemoteSheet;
using vn::test::GitRepository;
using vn::test::TempDir;
using vn::test::waitUntil;

// A working copy whose "origin" is a bare repository reached over file://, with "main" pushed
// and tracked and a local branch "topic" the remote does not have.
struct RemoteFixture {
    TempDir remoteDir{"varnel-remote"};
    std::string bare = remoteDir.file("remote.git");
    GitRepository repo;
    std::shared_ptr<VNRepoHandlerGit> handler = std::make_shared<VNRepoHandlerGit>();
    RemoteFixture() {
        vn::Preferences::standard().remove("gitPushAllTags");
        vn::Preferences::standard().remove(VNFetchSheet::PruneKey);
        repo.git({"init", "-q", "--bare", bare});
        repo.commitFile("a.txt", "1\n", "base");
        repo.git({"remote", "add", "origin", "file://" + bare});
        repo.git({"push", "-q", "-u", "origin", "main"});
        repo.git({"branch", "topic"});
        repo.commitFile("a.txt", "2\n", "second");
    }
    std::string remoteRef(const std::string& ref) {
        return repo.git({"--git-dir=" + bare, "for-each-ref", "--format=%(objectname)", ref});
    }
    std::string local(const std::string& rev) { return repo.git({"rev-parse", rev}); }
    int rowOf(VNPushSheet& sheet, const QString& branch) {
        QTableWidget* table = sheet.branchTable();
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, VNPushSheet::LocalColumn)->text() == branch) {
                return row;
            }
        }
        return -1;
    }
    // Starts the sheet's run and answers its result.
    static int run(VNRemoteSheet& sheet) {
        QSignalSpy ended(&sheet, &VNRemoteSheet::runEnded);
        if (!sheet.start()) {
            return -100;
        }
        EXPECT_TRUE(waitUntil([&] { return ended.count() == 1; }, 60000));
        return ended.isEmpty() ? -100 : ended[0][0].toInt();
    }
};

void openAndLoad(VNRemoteSheet& sheet) {
    QSignalSpy loaded(&sheet, &VNRemoteSheet::remotesLoaded);
    sheet.load();
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1; }));
}

TEST(VNPushSheet, PushesTheChosenBranchesAndSetsTheirUpstream) {
    RemoteFixture f;
    VNPushSheet sheet(f.handler, f.repo.path());
    openAndLoad(sheet);
    EXPECT_EQ(sheet.remoteChoice()->currentText(), QStringLiteral("origin"));
    // The chosen remote's URL shows read-only; "Custom URL" gives back what was typed.
    EXPECT_EQ(sheet.urlField()->text().toStdString(), "file://" + f.bare);
    EXPECT_FALSE(sheet.urlField()->isEnabled());
    sheet.remoteChoice()->setCurrentIndex(sheet.remoteChoice()->count() - 1);
    EXPECT_TRUE(sheet.urlField()->text().isEmpty());
    sheet.urlField()->setText(QStringLiteral("https://example.com/r.git"));
    Q_EMIT sheet.urlField()->textEdited(sheet.urlField()->text());
    sheet.remoteChoice()->setCurrentIndex(0);
    sheet.remoteChoice()->setCurrentIndex(sheet.remoteChoice()->count() - 1);
    EXPECT_EQ(sheet.urlField()->text(), QStringLiteral("https://example.com/r.git"));
    sheet.remoteChoice()->setCurrentIndex(0);
    QTableWidget* table = sheet.branchTable();
    ASSERT_EQ(table->rowCount(), 2);
    int mainRow = f.rowOf(sheet, QStringLiteral("main"));
    int topicRow = f.rowOf(sheet, QStringLiteral("topic"));
    ASSERT_GE(mainRow, 0);
    ASSERT_GE(topicRow, 0);
    // The checked-out branch is chosen, with its upstream's name; the other is not.
    EXPECT_EQ(table->item(mainRow, VNPushSheet::PushColumn)->checkState(), Qt::Checked);
    EXPECT_EQ(table->item(topicRow, VNPushSheet::PushColumn)->checkState(), Qt::Unchecked);
    EXPECT_EQ(table->item(mainRow, VNPushSheet::RemoteBranchColumn)->text(),
              QStringLiteral("main"));

    // "topic" goes to a branch of another name and tracks it; "main" keeps its upstream.
    table->item(topicRow, VNPushSheet::PushColumn)->setCheckState(Qt::Checked);
    table->item(topicRow, VNPushSheet::RemoteBranchColumn)->setText(QStringLiteral("feature"));
    auto list = sheet.pushList();
    ASSERT_EQ(list.size(), 2u);
    for (const auto& entry : list) {
        SCOPED_TRACE(entry.localBranch);
        EXPECT_TRUE(entry.push);
        EXPECT_EQ(entry.track, entry.localBranch == "main" ? VNGitPushBranchEntry::TrackKeep
                                                           : VNGitPushBranchEntry::TrackSet);
    }

    int started = 0;
    int finished = 0;
    auto& center = vn::NotificationCenter::defaultCenter();
    auto onStart = center.addObserver("longTaskStarted", nullptr, [&](const vn::Notification& n) {
        started += n.userInfo.string("path") == f.repo.path() ? 1 : 0;
    });
    auto onEnd = center.addObserver("longTaskFinished", nullptr,
                                    [&](const vn::Notification&) { ++finished; });
    QSignalSpy refresh(&sheet, &VNRemoteSheet::refreshRequested);
    QSignalSpy check(&sheet, &VNRemoteSheet::remoteStatusCheckRequested);
    ASSERT_EQ(f.run(sheet), VNProgressWindow::ResultSuccess);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(f.remoteRef("refs/heads/main"), f.local("main"));
    EXPECT_EQ(f.remoteRef("refs/heads/feature"), f.local("topic"));
    EXPECT_EQ(f.repo.git({"rev-parse", "--abbrev-ref", "topic@{upstream}"}), "origin/feature\n");
    // A successful push closes the sheet and asks for the references to be read again.
    EXPECT_FALSE(sheet.isVisible());
    ASSERT_EQ(refresh.count(), 1);
    EXPECT_FALSE(refresh[0][0].toBool());
    EXPECT_TRUE(refresh[0][1].toBool());
    EXPECT_EQ(check.count(), 1);
}

TEST(VNPushSheet, ARejectedPushKeepsTheSheetAndGitsWordsThenForceOverwrites) {
    RemoteFixture f;
    // Someone else pushed to main meanwhile.
    GitRepository other;
    other.git({"pull", "-q", "file://" + f.bare, "main"});
    other.commitFile("b.txt", "theirs\n", "theirs");
    other.git({"push", "-q", "file://" + f.bare, "main"});
    std::string theirs = f.remoteRef("refs/heads/main");

    VNPushSheet sheet(f.handler, f.repo.path());
    openAndLoad(sheet);
    QSignalSpy check(&sheet, &VNRemoteSheet::remoteStatusCheckRequested);
    EXPECT_EQ(f.run(sheet), VNProgressWindow::ResultFailed);
    EXPECT_TRUE(sheet.isVisible());
    ASSERT_TRUE(sheet.progressWindow());
    EXPECT_TRUE(sheet.progressWindow()->transcript().contains(QStringLiteral("rejected")))
        << sheet.progressWindow()->transcript().toStdString();
    EXPECT_EQ(f.remoteRef("refs/heads/main"), theirs);
    EXPECT_EQ(check.count(), 0);

    sheet.forceBox()->setChecked(true);
    ASSERT_EQ(f.run(sheet), VNProgressWindow::ResultSuccess);
    EXPECT_EQ(f.remoteRef("refs/heads/main"), f.local("main"));
}

TEST(VNPushSheet, UntickingTrackRemovesTheUpstreamEvenWithoutAPush) {
    RemoteFixture f;
    VNPushSheet sheet(f.handler, f.repo.path());
    openAndLoad(sheet);
    int mainRow = f.rowOf(sheet, QStringLiteral("main"));
    sheet.branchTable()->item(mainRow, VNPushSheet::PushColumn)->setCheckState(Qt::Unchecked);
    sheet.branchTable()->item(mainRow, VNPushSheet::TrackColumn)->setCheckState(Qt::Unchecked);
    auto list = sheet.pushList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0].push);
    EXPECT_EQ(list[0].track, VNGitPushBranchEntry::TrackRemove);
    std::string before = f.remoteRef("refs/heads/main");
    ASSERT_EQ(f.run(sheet), VNProgressWindow::ResultSuccess);
    auto upstream =
        vn::test::runProgram(f.repo.path(), "git", {"rev-parse", "--abbrev-ref", "main@{u}"});
    EXPECT_FALSE(upstream->success()) << upstream->output();
    EXPECT_EQ(f.remoteRef("refs/heads/main"), before);
}

TEST(VNFetchSheet, FetchesAndRemembersThePruneChoice) {
    RemoteFixture f;
    f.repo.git({"push", "-q", "origin", "topic"});
    f.repo.git({"--git-dir=" + f.bare, "branch", "-D", "topic"});
    GitRepository other;
    other.git({"pull", "-q", "file://" + f.bare, "main"});
    other.commitFile("c.txt", "c\n", "new upstream");
    other.git({"push", "-q", "file://" + f.bare, "main"});

    VNFetchSheet sheet(f.handler, f.repo.path());
    openAndLoad(sheet);
    ASSERT_EQ(sheet.remoteChoice()->count(), 2);  // every remote, then origin
    sheet.remoteChoice()->setCurrentIndex(0);
    sheet.pruneBox()->setChecked(true);
    ASSERT_EQ(f.run(sheet), VNProgressWindow::ResultSuccess);
    EXPECT_EQ(f.local("origin/main"), f.remoteRef("refs/heads/main"));
    EXPECT_EQ(f.repo.git({"branch", "-r", "--list", "origin/topic"}), "");
    EXPECT_TRUE(vn::Preferences::standard().boolForKey(VNFetchSheet::PruneKey));
    VNFetchSheet again(f.handler, f.repo.path());
    EXPECT_TRUE(again.pruneBox()->isChecked());

    // A fetch that fails closes the sheet all the same; git's words stay in their window.
    f.repo.git({"remote", "set-url", "origin", f.remoteDir.file("gone.git")});
    openAndLoad(again);
    QSignalSpy check(&again, &VNRemoteSheet::remoteStatusCheckRequested);
    ASSERT_EQ(f.run(again), VNProgressWindow::ResultFailed);
    EXPECT_FALSE(again.isVisible());
    EXPECT_EQ(check.count(), 1);
    ASSERT_TRUE(again.progressWindow());
    EXPECT_TRUE(again.progressWindow()->isVisible());
    EXPECT_FALSE(again.progressWindow()->transcript().isEmpty());
    again.progressWindow()->close();
}

TEST(VNPullSheet, PullsTheUpstreamBranchAndAsksForAFullRefresh) {
    RemoteFixture f;
    f.repo.git({"push", "-q", "origin", "main"});
    GitRepository other;
    other.git({"pull", "-q", "file://" + f.bare, "main"});
    other.commitFile("c.txt", "c\n", "from elsewhere");
    other.git({"push", "-q", "file://" + f.bare, "main"});

    VNPullSheet sheet(f.handler, f.repo.path());
    openAndLoad(sheet);
    EXPECT_EQ(sheet.remoteChoice()->currentText(), QStringLiteral("origin"));
    EXPECT_EQ(sheet.branchChoice()->currentText(), QStringLiteral("main"));
    sheet.rebaseBox()->setChecked(true);
    EXPECT_FALSE(sheet.noFastForwardBox()->isEnabled());
    QSignalSpy refresh(&sheet, &VNRemoteSheet::refreshRequested);
    ASSERT_EQ(f.run(sheet), VNProgressWindow::ResultSuccess);
    EXPECT_EQ(f.local("main"), f.remoteRef("refs/heads/main"));
    EXPECT_EQ(f.repo.git({"log", "-1", "--format=%s"}), "from elsewhere\n");
    EXPECT_FALSE(sheet.isVisible());
    ASSERT_EQ(refresh.count(), 1);
    EXPECT_TRUE(refresh[0][0].toBool());
    EXPECT_TRUE(refresh[0][1].toBool());
}

// Counts the notifications that bracket long runs while it lives.
struct LongTaskCounter {
    int started = 0;
    int finished = 0;
    vn::NotificationCenter::Observation onStart =
        vn::NotificationCenter::defaultCenter().addObserver(
            "longTaskStarted", nullptr, [this](const vn::Notification&) { ++started; });
    vn::NotificationCenter::Observation onEnd = vn::NotificationCenter::defaultCenter().addObserver(
        "longTaskFinished", nullptr, [this](const vn::Notification&) { ++finished; });
};

// What a pull ends with decides whether the sheet closes: a success, a stop at conflicts (96)
// and a merge left to commit (98) close it and refresh everything; any other failure keeps it.
TEST(VNPullSheet, ConflictsAndUncommittedMergesCloseTheSheetAndOtherFailuresKeepIt) {
    using Setup = std::function<void(RemoteFixture&, VNPullSheet&)>;
    // Someone else pushes a change of `file` to main.
    auto theirs = [](const char* file, const char* text) {
        return [file, text](RemoteFixture& f) {
            GitRepository other;
            other.git({"pull", "-q", "file://" + f.bare, "main"});
            other.commitFile(file, text, "theirs");
            other.git({"push", "-q", "file://" + f.bare, "main"});
        };
    };
    struct Case {
        const char* name;
        std::function<void(RemoteFixture&)> remote;
        Setup choose;
        int result;
        bool closed;
        const char* state;  // "merge", "rebase" or "" afterwards
        bool conflicts;
    };
    const std::vector<Case> cases = {
        {"a fast-forward succeeds",
         [&](RemoteFixture& f) {
             f.repo.git({"push", "-q", "origin", "main"});
             theirs("c.txt", "c\n")(f);
         },
         [](RemoteFixture&, VNPullSheet&) {}, VNProgressWindow::ResultSuccess, true, "", false},
        {"a merge without its commit waits to be committed", theirs("c.txt", "c\n"),
         [](RemoteFixture&, VNPullSheet&) {}, VNPullSheet::MergeToCommitResult, true, "merge",
         false},
        {"a merge that conflicts stops", theirs("a.txt", "theirs\n"),
         [](RemoteFixture&, VNPullSheet&) {}, VNPullSheet::ConflictsResult, true, "merge", true},
        {"a rebase that conflicts stops", theirs("a.txt", "theirs\n"),
         [](RemoteFixture&, VNPullSheet& sheet) { sheet.rebaseBox()->setChecked(true); },
         VNPullSheet::ConflictsResult, true, "rebase", true},
        {"a branch the remote lacks fails and keeps the sheet", theirs("c.txt", "c\n"),
         [](RemoteFixture&, VNPullSheet& sheet) {
             sheet.branchChoice()->setEditText(QStringLiteral("no-such-branch"));
         },
         VNProgressWindow::ResultFailed, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteFixture f;
        c.remote(f);
        VNPullSheet sheet(f.handler, f.repo.path());
        openAndLoad(sheet);
        c.choose(f, sheet);
        QSignalSpy refresh(&sheet, &VNRemoteSheet::refreshRequested);
        QSignalSpy check(&sheet, &VNRemoteSheet::remoteStatusCheckRequested);
        LongTaskCounter bracket;
        ASSERT_EQ(f.run(sheet), c.result) << sheet.progressWindow()->transcript().toStdString();
        EXPECT_EQ(bracket.started, 1);
        EXPECT_EQ(bracket.finished, 1);
        EXPECT_EQ(sheet.isVisible(), !c.closed);
        if (c.closed) {
            EXPECT_EQ(sheet.result(), c.result);
            ASSERT_EQ(refresh.count(), 1);
            EXPECT_TRUE(refresh[0][0].toBool());
            EXPECT_TRUE(refresh[0][1].toBool());
        } else {
            EXPECT_EQ(refresh.count(), 0);
        }
        EXPECT_EQ(check.count(), c.closed ? 1 : 0);
        std::string state = std::string(c.state);
        auto summary = f.handler->summary(f.repo.path());
        EXPECT_EQ(summary.boolean("ismerge"), state == "merge");
        EXPECT_EQ(summary.boolean("isrebase"), state == "rebase");
        EXPECT_EQ(f.repo.git({"ls-files", "-u"}).empty(), !c.conflicts);
        if (c.result != VNProgressWindow::ResultSuccess &&
            c.result != VNPullSheet::MergeToCommitResult) {
            // git's words on the failure stay readable, even once the sheet is gone.
            ASSERT_TRUE(sheet.progressWindow());
            EXPECT_TRUE(sheet.progressWindow()->isVisible());
            sheet.progressWindow()->close();
        }
    }
}

// A pull sheet opened during a rebase offers to continue or abort it instead of pulling; when
// that works, the sheet stays for the pull and the window reads everything again.
TEST(VNPullSheet, ARebaseUnderWayIsContinuedSkippedOrAbortedFromTheSheet) {
    struct Case {
        const char* name;
        const char* resolution;  // a.txt's content before continuing; null: abort
        const char* log;         // subjects afterwards
    };
    const Case cases[] = {
        {"resolved and continued", "both\n", "second\ntheirs\nbase\n"},
        {"nothing left of the commit, so it is skipped", "theirs\n", "theirs\nbase\n"},
        {"aborted", nullptr, "second\nbase\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteFixture f;
        GitRepository other;
        other.git({"pull", "-q", "file://" + f.bare, "main"});
        other.commitFile("a.txt", "theirs\n", "theirs");
        other.git({"push", "-q", "file://" + f.bare, "main"});
        f.repo.git({"fetch", "-q", "origin"});
        auto rebase = vn::test::runProgram(f.repo.path(), "git", {"rebase", "origin/main"});
        ASSERT_FALSE(rebase->success());

        VNPullSheet sheet(f.handler, f.repo.path());
        openAndLoad(sheet);
        EXPECT_TRUE(sheet.continueRebaseButton()->isVisibleTo(&sheet));
        EXPECT_TRUE(sheet.abortRebaseButton()->isVisibleTo(&sheet));
        EXPECT_FALSE(sheet.start()) << "no pull in the middle of a rebase";
        if (c.resolution) {
            f.repo.write("a.txt", c.resolution);
            f.repo.git({"add", "a.txt"});
        }
        QSignalSpy ended(&sheet, &VNRemoteSheet::runEnded);
        QSignalSpy refresh(&sheet, &VNRemoteSheet::refreshRequested);
        QSignalSpy check(&sheet, &VNRemoteSheet::remoteStatusCheckRequested);
        ASSERT_TRUE(c.resolution ? sheet.continueRebase() : sheet.abortRebase());
        ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }, 60000));
        EXPECT_EQ(ended[0][0].toInt(), VNProgressWindow::ResultSuccess)
            << sheet.progressWindow()->transcript().toStdString();
        EXPECT_TRUE(sheet.isVisible());
        ASSERT_EQ(refresh.count(), 1);
        EXPECT_TRUE(refresh[0][0].toBool());
        EXPECT_TRUE(refresh[0][1].toBool());
        EXPECT_EQ(check.count(), 0);
        EXPECT_FALSE(f.handler->isRebaseInProgress(f.repo.path()));
        EXPECT_FALSE(sheet.continueRebaseButton()->isVisibleTo(&sheet));
        EXPECT_EQ(f.repo.git({"log", "--format=%s"}), c.log);
        EXPECT_EQ(f.repo.git({"status", "--porcelain"}), "");
    }
}

// Two clones of one Mercurial repository: "mine" pushes to and pulls from it through its
// "default" path, "theirs" commits there meanwhile.
struct HgRemoteFixture {
    vn::test::HgRepository upstream;
    TempDir folder{"varnel-hg-remote"};
    std::unique_ptr<vn::test::HgRepository> mine;
    std::shared_ptr<VNRepoHandlerMercurial> handler = std::make_shared<VNRepoHandlerMercurial>();
    HgRemoteFixture() {
        vn::Preferences::standard().remove("mercurialPostPullAction");
        upstream.commitFile("a.txt", "1\n", "base");
        vn::test::runHg(folder.path(), {"clone", "-q", upstream.path(), folder.file("mine")});
        mine = std::make_unique<vn::test::HgRepository>(folder.file("mine"));
    }
    std::string descriptions(vn::test::HgRepository& repo) {
        return repo.hg({"log", "--template", "{branch}:{desc}\n"});
    }
};

TEST(VNMercurialPushSheet, PushesToThePathOneBranchOrAllAndNewHeadsNeedForce) {
    HgRemoteFixture f;
    f.mine->hg({"branch", "-q", "feature"});
    f.mine->commitFile("f.txt", "f\n", "on feature");
    f.mine->hg({"update", "-q", "default"});
    f.mine->commitFile("a.txt", "2\n", "mine on default");

    VNMercurialPushSheet sheet(f.handler, f.mine->path());
    openAndLoad(sheet);
    EXPECT_EQ(sheet.remoteChoice()->currentText(), QStringLiteral("default"));
    // Only the working copy's branch.
    sheet.currentBranchOnlyBox()->setChecked(true);
    ASSERT_EQ(RemoteFixture::run(sheet), VNProgressWindow::ResultSuccess);
    EXPECT_EQ(f.descriptions(f.upstream), "default:mine on default\ndefault:base\n");

    // Someone else's head on default: pushing ours needs Force, and the sheet stays for it.
    f.upstream.hg({"update", "-q", "default"});
    f.upstream.commitFile("b.txt", "theirs\n", "theirs");
    f.mine->commitFile("a.txt", "3\n", "mine again");
    VNMercurialPushSheet again(f.handler, f.mine->path());
    openAndLoad(again);
    EXPECT_EQ(RemoteFixture::run(again), VNProgressWindow::ResultFailed);
    EXPECT_TRUE(again.isVisible());
    ASSERT_TRUE(again.progressWindow());
    EXPECT_TRUE(again.progressWindow()->transcript().contains(QStringLiteral("new remote head")))
        << again.progressWindow()->transcript().toStdString();
    again.forceBox()->setChecked(true);
    ASSERT_EQ(RemoteFixture::run(again), VNProgressWindow::ResultSuccess);
    EXPECT_EQ(f.upstream.hg({"heads", "--template", "{desc}\n", "default"}),
              "mine again\ntheirs\n");
    // Every branch: the new named branch goes without asking.
    EXPECT_EQ(f.upstream.hg({"log", "-b", "feature", "--template", "{desc}"}), "on feature");
}

TEST(VNMercurialPullSheet, PullsThenDoesTheChosenActionAndRemembersIt) {
    HgRemoteFixture f;
    f.upstream.commitFile("a.txt", "2\n", "theirs");
    VNMercurialPullSheet sheet(f.handler, f.mine->path());
    openAndLoad(sheet);
    // Nothing more than the pull: the working copy stays where it was.
    ASSERT_EQ(sheet.actionChoice()->currentData().toLongLong(),
              VNRepoHandlerMercurial::PostPullNone);
    QSignalSpy refresh(&sheet, &VNRemoteSheet::refreshRequested);
    ASSERT_EQ(RemoteFixture::run(sheet), VNProgressWindow::ResultSuccess);
    EXPECT_EQ(f.mine->hg({"log", "-r", ".", "--template", "{desc}"}), "base");
    EXPECT_EQ(f.mine->hg({"log", "-r", "tip", "--template", "{desc}"}), "theirs");
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(refresh.count(), 1);

    // Update after the pull, kept as the next sheet's choice.
    f.upstream.commitFile("a.txt", "3\n", "theirs again");
    VNMercurialPullSheet update(f.handler, f.mine->path());
    openAndLoad(update);
    update.actionChoice()->setCurrentIndex(update.actionChoice()->findData(
        QVariant::fromValue<qlonglong>(VNRepoHandlerMercurial::PostPullUpdate)));
    ASSERT_EQ(RemoteFixture::run(update), VNProgressWindow::ResultSuccess);
    EXPECT_EQ(f.mine->hg({"log", "-r", ".", "--template", "{desc}"}), "theirs again");
    VNMercurialPullSheet next(f.handler, f.mine->path());
    EXPECT_EQ(next.actionChoice()->currentData().toLongLong(),
              VNRepoHandlerMercurial::PostPullUpdate);

    // A path that is not there: hg's words, and the sheet stays.
    f.mine->write(".hg/hgrc", "[paths]\ndefault = " + f.folder.file("missing") + "\n");
    VNMercurialPullSheet broken(f.handler, f.mine->path());
    openAndLoad(broken);
    EXPECT_EQ(RemoteFixture::run(broken), VNProgressWindow::ResultFailed);
    EXPECT_TRUE(broken.isVisible());
    vn::Preferences::standard().remove("mercurialPostPullAction");
}

TEST(VNProgressWindow, ShowsProgressLinesAsATerminalWouldAndStopsAtAFailureOrCancel) {
    TempDir dir;
    auto sh = [&](const std::string& script) {
        return VNTask::taskWithCommand("/bin/sh", dir.path(), {"-c", script});
    };
    struct Case {
        const char* name;
        std::vector<std::string> scripts;
        int result;
        const char* transcript;
    };
    const Case cases[] = {
        {"progress lines overwrite each other",
         {"printf 'Counting: 1%%\\rCounting: 50%%\\rCounting: 100%%, done.\\n' >&2", "echo out"},
         VNProgressWindow::ResultSuccess,
         "Counting: 100%, done.\nout\n"},
        {"a failure stops the list",
         {"echo 'fatal: refused' >&2; exit 3", "echo never"},
         VNProgressWindow::ResultFailed,
         "fatal: refused\n"},
        {"a URL's password is not shown",
         {"echo 'To https://user:s3cret@example.com/r.git'"},
         VNProgressWindow::ResultSuccess,
         nullptr},
        {"an empty list succeeds", {}, VNProgressWindow::ResultSuccess, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VNTaskList tasks;
        for (const auto& script : c.scripts) {
            tasks.push_back(sh(script));
        }
        VNProgressWindow window(dir.path(), QStringLiteral("Test"));
        QSignalSpy done(&window, &VNProgressWindow::runFinished);
        window.show();
        window.run(tasks);
        ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
        EXPECT_EQ(done[0][0].toInt(), c.result);
        if (c.transcript) {
            EXPECT_EQ(window.transcript().toStdString(), c.transcript);
        } else {
            EXPECT_FALSE(window.transcript().contains(QStringLiteral("s3cret")));
            EXPECT_TRUE(window.transcript().contains(QStringLiteral("example.com")));
        }
    }

    // Cancel stops the running command and skips the rest.
    VNProgressWindow window(dir.path(), QStringLiteral("Test"));
    QSignalSpy done(&window, &VNProgressWindow::runFinished);
    window.show();
    window.run({sh("echo started; exec sleep 60"), sh("touch ran")});
    ASSERT_TRUE(waitUntil([&] { return window.transcript().contains(QStringLiteral("started")); }));
    window.cancel();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    EXPECT_EQ(done[0][0].toInt(), VNProgressWindow::ResultCancelled);
    EXPECT_FALSE(std::filesystem::exists(dir.file("ran")));
}

}  // namespace

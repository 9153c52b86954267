#include <gtest/gtest.h>

#include <sstream>

#include "credentials/GitCredential.h"
#include "credentials/PasswordPrompt.h"
#include "platform/FileCredentialStore.h"
#include "support/TestEnvironment.h"

namespace {

using vn::GitCredential;
using vn::PasswordPrompt;

// Answers questions from a list and remembers what was asked.
class ScriptedPrompt : public PasswordPrompt {
  public:
    explicit ScriptedPrompt(std::vector<std::string> answers, bool suppressed = false)
        : PasswordPrompt(suppressed ? vn::Environment{{"AUTH_NO_PROMPTS", "1"}}
                                    : vn::Environment{}),
          answers_(std::move(answers)) {}
    std::optional<std::string> ask(const std::string& question, bool secret) override {
        asked.push_back(question + (secret ? " [secret]" : ""));
        if (promptsSuppressed() || answers_.empty()) {
            return std::nullopt;
        }
        std::string answer = answers_.front();
        answers_.erase(answers_.begin());
        return answer;
    }
    std::vector<std::string> asked;

  private:
    std::vector<std::string> answers_;
};

TEST(GitCredential, ParsesTheProtocolWhateverItHolds) {
    struct Case {
        const char* name;
        std::string input;
        std::string protocol, host, path, username, password;
        bool hasPassword;
        std::size_t others;
    };
    const std::vector<Case> cases = {
        {"plain", "protocol=https\nhost=example.com\nusername=bob\n\n", "https", "example.com", "",
         "bob", "", false, 0},
        {"CRLF lines and a port", "protocol=https\r\nhost=h:8443\r\npassword=p w\r\n", "https",
         "h:8443", "", "", "p w", true, 0},
        {"= inside a value and an empty password", "protocol=http\nhost=h\npassword=\nusername=a=b",
         "http", "h", "", "a=b", "", true, 0},
        {"a blank line ends the credential", "protocol=https\n\nhost=after\n", "https", "", "", "",
         "", false, 0},
        {"lines without a key are skipped, unknown keys kept",
         "garbage\n=value\nprotocol=ssh\nwwwauth[]=Basic realm=\"x\"\ncapability[]=authtype\n",
         "ssh", "", "", "", "", false, 2},
        {"url= is split, percent escapes decoded",
         "url=https://b%40b:p%3Ass@example.com:8443/org/repo.git\n", "https", "example.com:8443",
         "org/repo.git", "b@b", "p:ss", true, 0},
        {"non-UTF-8 bytes and backslashes pass through",
         std::string("protocol=https\nhost=h\nusername=\xe9\\x\npassword=\xff\"\n"), "https", "h",
         "", "\xe9\\x", "\xff\"", true, 0},
        {"nothing at all", "", "", "", "", "", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GitCredential credential = GitCredential::parse(c.input);
        EXPECT_EQ(credential.protocol, c.protocol);
        EXPECT_EQ(credential.host, c.host);
        EXPECT_EQ(credential.path, c.path);
        EXPECT_EQ(credential.username, c.username);
        EXPECT_EQ(credential.password, c.password);
        EXPECT_EQ(credential.hasPassword, c.hasPassword);
        EXPECT_EQ(credential.others.size(), c.others);
    }
    GitCredential odd = GitCredential::parse("protocol=https\nhost=h\nusername=a@b:c/d\n");
    EXPECT_EQ(odd.url(true), "https://a%40b%3Ac%2Fd@h");
    EXPECT_EQ(vn::CredentialStore::userFromURL(odd.url(true)), "a@b:c/d") << "the user survives";
}

struct HelperRun {
    std::string out, err;
    int status;
};

HelperRun runHelper(vn::CredentialStore& store, PasswordPrompt& prompt, const char* action,
                    const std::string& input) {
    vn::GitCredentialHelper helper(store, prompt);
    std::istringstream in(input);
    std::ostringstream out, err;
    int status = helper.run(action, in, out, err);
    return {out.str(), err.str(), status};
}

TEST(GitCredentialHelper, GetAsksOnlyForWhatIsNotStoredAndStoreErasePairUp) {
    vn::test::TempDir dir("varnel-creds");
    vn::FileCredentialStore store(dir.file("credentials.json"));
    const std::string request = "protocol=https\nhost=example.com\n";

    // Nothing stored: the user is asked for a name, then a password.
    ScriptedPrompt asking({"alice", "s3cret"});
    auto first = runHelper(store, asking, "get", request);
    EXPECT_EQ(first.out, "username=alice\npassword=s3cret\n");
    EXPECT_EQ(asking.asked,
              (std::vector<std::string>{"Username for 'https://example.com': ",
                                        "Password for 'https://alice@example.com':  [secret]"}));
    EXPECT_FALSE(store.passwordForURL("https://example.com")) << "only git's store files it";

    runHelper(store, asking, "store", request + "username=alice\npassword=s3cret\n");
    ScriptedPrompt silent({});
    EXPECT_EQ(runHelper(store, silent, "get", request).out, "username=alice\npassword=s3cret\n");
    EXPECT_EQ(runHelper(store, silent, "get", request + "username=alice\n").out,
              "username=alice\npassword=s3cret\n");
    EXPECT_TRUE(silent.asked.empty());

    // Another user of the same host is not given alice's password.
    ScriptedPrompt forBob({"bobs"});
    EXPECT_EQ(runHelper(store, forBob, "get", request + "username=bob\n").out,
              "username=bob\npassword=bobs\n");

    // An erase of a password that is no longer the stored one leaves the stored one.
    runHelper(store, silent, "erase", request + "username=alice\npassword=old\n");
    EXPECT_EQ(store.passwordForURL("https://example.com", "alice"), "s3cret");
    runHelper(store, silent, "erase", request + "username=alice\npassword=s3cret\n");
    EXPECT_FALSE(store.passwordForURL("https://example.com", "alice"));

    // Whoever may not be asked tells git to stop rather than ask on a terminal.
    ScriptedPrompt suppressed({"never"}, true);
    auto quiet = runHelper(store, suppressed, "get", request);
    EXPECT_EQ(quiet.out, "quit=1\n");
    EXPECT_TRUE(suppressed.asked.empty());

    // A cancelled prompt stops git and says so in words the task runner knows.
    ScriptedPrompt cancelling({});
    auto cancelled = runHelper(store, cancelling, "get", request);
    EXPECT_EQ(cancelled.out, "quit=1\n");
    EXPECT_NE(cancelled.err.find(PasswordPrompt::CancelledMessage), std::string::npos);

    // Unknown actions and credentials without a protocol are ignored.
    EXPECT_EQ(runHelper(store, silent, "frobnicate", request).status, 0);
    EXPECT_EQ(runHelper(store, silent, "get", "host=h\n").out, "");
}

TEST(Askpass, AnswersByTheKindOfQuestion) {
    struct Case {
        const char* question;
        PasswordPrompt::Kind kind;
    };
    const std::vector<Case> cases = {
        {"git@example.com's password: ", PasswordPrompt::Kind::Password},
        {"Password for 'https://bob@h': ", PasswordPrompt::Kind::Password},
        {"Enter passphrase for key '/home/u/.ssh/id_ed25519': ", PasswordPrompt::Kind::Passphrase},
        {"Username for 'https://h': ", PasswordPrompt::Kind::Username},
        {"Are you sure you want to continue connecting (yes/no/[fingerprint])? ",
         PasswordPrompt::Kind::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        EXPECT_EQ(PasswordPrompt::classify(c.question), c.kind);
    }

    vn::test::TempDir dir("varnel-askpass");
    vn::FileCredentialStore store(dir.file("credentials.json"));
    vn::Environment env{{"AUTH_URL", "ssh://git@example.com/repo.git"}, {"AUTH_USERNAME", "git"}};
    std::string out;
    ScriptedPrompt prompt({"typed", "yes", "phrase"});
    // A password typed once is filed for the remote and given again without asking.
    EXPECT_EQ(vn::runAskpass("git@example.com's password: ", prompt, store, env, out), 0);
    EXPECT_EQ(out, "typed");
    EXPECT_EQ(vn::runAskpass("git@example.com's password: ", prompt, store, env, out), 0);
    EXPECT_EQ(out, "typed");
    EXPECT_EQ(prompt.asked.size(), 1u);
    // Host keys and passphrases are asked each time and never filed.
    EXPECT_EQ(vn::runAskpass("Continue connecting (yes/no)? ", prompt, store, env, out), 0);
    EXPECT_EQ(out, "yes");
    EXPECT_EQ(prompt.asked.back(), "Continue connecting (yes/no)? ");
    EXPECT_EQ(vn::runAskpass("Enter passphrase for key 'k': ", prompt, store, env, out), 0);
    EXPECT_EQ(out, "phrase");
    EXPECT_EQ(store.passwordForURL("ssh://git@example.com/repo.git"), "typed");
    // The user name comes from the environment; a cancel answers 1.
    EXPECT_EQ(vn::runAskpass("Username for 'https://h': ", prompt, store, env, out), 0);
    EXPECT_EQ(out, "git");
    EXPECT_EQ(vn::runAskpass("Enter passphrase for key 'k': ", prompt, store, env, out), 1);
}

TEST(Askpass, TheAnswerFileGivesOneLinePerQuestionAndRecordsThem) {
    vn::test::TempDir dir("varnel-answers");
    std::string answers = dir.file("answers");
    vn::test::writeFile(answers, "first\nsecond\n");
    PasswordPrompt prompt(vn::Environment{{"VARNEL_LOGIN_ANSWER_FILE", answers}});
    EXPECT_EQ(prompt.ask("one? ", true), "first");
    EXPECT_EQ(prompt.ask("two? ", false), "second");
    EXPECT_FALSE(prompt.ask("three? ", true)) << "no answers left: cancelled";
    EXPECT_EQ(vn::test::readFile(answers + ".asked"), "one? \ntwo? \nthree? \n");

    PasswordPrompt suppressed(
        vn::Environment{{"VARNEL_LOGIN_ANSWER_FILE", answers}, {"AUTH_NO_PROMPTS", "1"}});
    vn::test::writeFile(answers, "unused\n");
    EXPECT_FALSE(suppressed.ask("four? ", true));
    EXPECT_EQ(vn::test::readFile(answers), "unused\n");
}

TEST(Askpass, AFrontEndsPrompterProgramIsAskedWithTheQuestion) {
    vn::test::TempDir dir("varnel-prompter");
    std::string prompter = vn::test::writeScript(
        dir.path(), "prompter",
        "printf '%s' \"$1\" > \"$0.question\"\necho \"answer for $AUTH_HOSTNAME\"\n");
    PasswordPrompt prompt(
        vn::Environment{{"VARNEL_LOGIN_PROMPTER", prompter}, {"AUTH_HOSTNAME", "example.com"}});
    EXPECT_EQ(prompt.ask("Password: ", true), "answer for example.com");
    EXPECT_EQ(vn::test::readFile(prompter + ".question"), "Password: ");
    std::string refusing = vn::test::writeScript(dir.path(), "refusing", "exit 1\n");
    PasswordPrompt cancelled(vn::Environment{{"VARNEL_LOGIN_PROMPTER", refusing}});
    EXPECT_FALSE(cancelled.ask("Password: ", true));
}

}  // namespace

#include "platform/CredentialStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "platform/FileCredentialStore.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "support/TestEnvironment.h"

namespace vn {
namespace {

using test::TempDir;

TEST(RemoteAddress, FilesURLsAndScpStyleAddressesByServiceAndUser) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* user;
        const char* host;
        const char* port;
        const char* service;
    };
    const std::vector<Case> cases = {
        {"https://alice@Example.COM:8443/team/repo.git", "https", "alice", "example.com", "8443",
         "https://example.com:8443"},
        {"https://alice:s3cret@example.com/x", "https", "alice", "example.com", "",
         "https://example.com"},
        {"HTTP://example.com", "http", "", "example.com", "", "http://example.com"},
        {"git@github.com:owner/repo.git", "ssh", "git", "github.com", "", "ssh://github.com"},
        {"github.com:owner/repo.git", "ssh", "", "github.com", "", "ssh://github.com"},
        {"ssh://bob@[::1]:2222/srv/x", "ssh", "bob", "::1", "2222", "ssh://::1:2222"},
        {"https://alice%40corp@example.com/", "https", "alice@corp", "example.com", "",
         "https://example.com"},
        {"/srv/git/repo.git", "file", "", "", "", "file://"},
        {"file:///srv/git/repo.git", "file", "", "", "", "file://"},
        {"./odd:name", "file", "", "", "", "file://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto address = RemoteAddress::parse(c.url);
        ASSERT_TRUE(address);
        EXPECT_EQ(address->scheme, c.scheme);
        EXPECT_EQ(address->user, c.user);
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->service(), c.service);
        EXPECT_EQ(CredentialStore::hostFromURL(c.url), c.host);
        EXPECT_EQ(CredentialStore::userFromURL(c.url), c.user);
    }
    EXPECT_FALSE(RemoteAddress::parse("   "));
    EXPECT_EQ(CredentialStore::hostFromURL(""), "");
}

TEST(CredentialStore, PasswordsInURLsAreRedacted) {
    EXPECT_EQ(CredentialStore::redactURLPasswords(
                  "fatal: unable to access 'https://alice:s3cret@example.com/r.git/': 403"),
              "fatal: unable to access 'https://alice:***@example.com/r.git/': 403");
    EXPECT_EQ(CredentialStore::redactURLPasswords("a https://:tok@h/x and ssh://b:p@h2/y"),
              "a https://:***@h/x and ssh://b:***@h2/y");
    for (const char* unchanged :
         {"ssh://bob@host/x", "git@github.com:o/r.git", "https://example.com:8443/x", "plain"}) {
        EXPECT_EQ(CredentialStore::redactURLPasswords(unchanged), unchanged);
    }
}

TEST(FileCredentialStore, FileIsPrivateAndDroppingTouchesOnlyThatURL) {
    TempDir folder("store");
    FileCredentialStore store(folder.file("sub/credentials.json"));
    ASSERT_TRUE(store.setPasswordForURL("https://alice@github.com/a/b.git", "", "pw1"));
    ASSERT_TRUE(store.setPasswordForURL("https://github.com/", "bob", "pw2"));
    ASSERT_TRUE(store.setPasswordForURL("https://alice@gitlab.com/", "", "pw3"));
    ASSERT_TRUE(store.setPasswordForURL("git@github.com:o/r.git", "", "pw4"));
    ASSERT_TRUE(store.setPasswordForURL("https://alice@github.com/other", "", "pw1b"));

    struct stat info {};
    ASSERT_EQ(::stat(store.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(store.passwordForURL("https://alice@github.com/x"), "pw1b") << "replaced, not added";
    EXPECT_EQ(store.passwordForURL("https://github.com/", "bob"), "pw2");
    EXPECT_FALSE(store.passwordForURL("https://carol@github.com/"));

    EXPECT_EQ(store.removePasswordForURL("https://alice@github.com/elsewhere.git"), 1u);
    EXPECT_FALSE(store.passwordForURL("https://alice@github.com/"));
    EXPECT_EQ(store.passwordForURL("https://github.com/", "bob"), "pw2");
    EXPECT_EQ(store.passwordForURL("https://alice@gitlab.com/"), "pw3");
    EXPECT_EQ(store.passwordForURL("git@github.com:o/r.git"), "pw4");

    // Without a user the URL stands for every account of the service.
    EXPECT_EQ(store.removePasswordForURL("https://github.com/x"), 1u);
    EXPECT_FALSE(store.passwordForURL("https://github.com/", "bob"));
    EXPECT_EQ(store.passwordForURL("https://alice@gitlab.com/"), "pw3");
    EXPECT_EQ(store.removePasswordForURL("https://nobody@example.com/"), 0u);

    // Another process's store object sees the same file.
    FileCredentialStore other(store.path());
    EXPECT_EQ(other.passwordForURL("https://alice@gitlab.com/"), "pw3");
    ASSERT_EQ(::stat(store.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(FileCredentialStore, DamagedFileIsLeftAloneAndSecretsAreNeverLogged) {
    TempDir folder("store");
    std::mutex mutex;
    std::string logged;
    auto previous = Log::setSink([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        logged += line + "\n";
    });
    Log::Level level = Log::level();
    Log::setLevel(Log::Verbose);

    FileCredentialStore store(folder.file("credentials.json"));
    ASSERT_TRUE(store.setPasswordForURL("https://alice@example.com/", "", "hunter2"));
    store.authenticationFailedForURL("https://alice:hunter3@example.com/r.git");
    EXPECT_FALSE(store.passwordForURL("https://alice@example.com/"));

    test::writeFile(store.path(), "{ not json");
    EXPECT_FALSE(store.setPasswordForURL("https://bob@example.com/", "", "pw"));
    EXPECT_EQ(store.removePasswordForURL("https://example.com/"), 0u);
    EXPECT_EQ(test::readFile(store.path()), "{ not json") << "nothing the user had is lost";

    Log::setLevel(level);
    Log::setSink(previous);
    EXPECT_NE(logged.find("Authentication failed for https://example.com"), std::string::npos)
        << logged;
    EXPECT_EQ(logged.find("hunter"), std::string::npos) << logged;
}

}  // namespace
}  // namespace vn

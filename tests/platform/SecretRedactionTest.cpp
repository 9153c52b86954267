#include "platform/SecretRedaction.h"

#include <gtest/gtest.h>

namespace {

using vn::SecretRedaction;

TEST(SecretRedaction, TextLosesURLPasswordsAndAuthorizationValues) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"URL password", "https://ann:pw@example.com/r.git", "https://ann:***@example.com/r.git"},
        {"two URLs in a message", "from http://a:1@h/x to ssh://b:2@g:22/y",
         "from http://a:***@h/x to ssh://b:***@g:22/y"},
        {"colon in the password", "https://ann:p:w@h/", "https://ann:***@h/"},
        {"user without password kept", "https://ann@example.com/r.git",
         "https://ann@example.com/r.git"},
        {"port is no password", "https://example.com:8443/r.git@x",
         "https://example.com:8443/r.git@x"},
        {"scp-style address untouched", "git@example.com:team/r.git", "git@example.com:team/r.git"},
        {"authorization header to the end of its line",
         "Authorization: Basic dXNlcjpwdw==\nnext line", "Authorization: ***\nnext line"},
        {"header name in any case", "http.extraheader=AUTHORIZATION: token abc",
         "http.extraheader=AUTHORIZATION: ***"},
        {"bearer token", "sent Bearer eyJhbGciOi and more", "sent Bearer *** and more"},
        {"cookie header", "Cookie: session=abc", "Cookie: ***"},
        {"bytes that are not UTF-8 pass through", "caf\xE9 https://a:\xFF@h/ \x80",
         "caf\xE9 https://a:***@h/ \x80"},
        {"nothing secret", "git status --porcelain", "git status --porcelain"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SecretRedaction::redactText(c.text), c.expected);
    }
}

TEST(SecretRedaction, ArgumentsLoseTheValuesOfCredentialSettingsAndOptions) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"extra header setting",
         {"-c", "http.extraHeader=Authorization: Bearer x", "fetch"},
         {"-c", "http.extraHeader=***", "fetch"}},
        {"per-URL extra header",
         {"-c", "http.https://h/.extraheader=X-Token: 1", "push"},
         {"-c", "http.https://h/.extraheader=***", "push"}},
        {"password and token settings",
         {"-c", "remote.o.password=p", "-c", "hub.oauthToken=t", "-c", "user.name=Ann"},
         {"-c", "remote.o.password=***", "-c", "hub.oauthToken=***", "-c", "user.name=Ann"}},
        {"credential helper by name is shown",
         {"-c", "credential.helper=varnel", "-c", "credential.username=ann"},
         {"-c", "credential.helper=varnel", "-c", "credential.username=ann"}},
        {"credential helper as a command is not",
         {"-c", "credential.helper=!f() { echo password=x; }; f"},
         {"-c", "credential.helper=***"}},
        {"hg config options",
         {"--config", "auth.x.password=p", "--config=auth.x.username=ann",
          "--config=smtp.password=q"},
         {"--config", "auth.x.password=***", "--config=auth.x.username=ann",
          "--config=smtp.password=***"}},
        {"option with its value apart and attached",
         {"--password", "p", "--token=t", "--username", "ann"},
         {"--password", "***", "--token=***", "--username", "ann"}},
        {"git config key and value",
         {"config", "--global", "http.extraHeader", "Bearer abc"},
         {"config", "--global", "http.extraHeader", "***"}},
        {"file names after a secret-looking file are kept outside git config",
         {"log", "--", "secrets.txt", "notes.txt"},
         {"log", "--", "secrets.txt", "notes.txt"}},
        {"URLs in any argument",
         {"clone", "https://ann:pw@h/r.git", "dest"},
         {"clone", "https://ann:***@h/r.git", "dest"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SecretRedaction::redactArguments(c.args), c.expected);
    }
}

}  // namespace

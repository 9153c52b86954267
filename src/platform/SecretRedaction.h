#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vn {

// Hides secrets in text that is about to be logged or shown: passwords in URLs, HTTP
// authorization headers and tokens, and the values of settings and options that hold
// credentials. Works on bytes, so text that is not UTF-8 passes through unharmed.
struct SecretRedaction {
    static constexpr std::string_view Mask = "***";

    // "scheme://user:password@host" keeps the user; "Authorization: ..." and "Bearer ..."
    // lose what follows.
    static std::string redactText(std::string_view text);

    // An argument vector as it may be shown: besides what redactText hides, the value of a
    // "-c key=value" / "--config key=value" setting or of a "git config key value" pair whose
    // key names a credential (password, token, secret, extra header, cookie, a credential
    // helper given as a command), and the value of an option such as "--password".
    static std::vector<std::string> redactArguments(const std::vector<std::string>& args);

    // Whether a setting's or option's name says its value is a secret.
    static bool isSecretName(std::string_view name);
};

}  // namespace vn

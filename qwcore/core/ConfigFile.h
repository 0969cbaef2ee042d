#pragma once

#include "platform/SecretStore.h"
#include "platform/SystemProxy.h"
#include "qwcore/core/AppData.h"
#include "qwcore/library/Filesystem.h"
#include "platform/SecretStore.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace qwcore
{
// Account names of the secrets that belong to the settings but never to the settings file.
namespace SecretAccounts
{
inline constexpr const char* proxyPassword = "proxy_password";
inline constexpr const char* s3Secret = "s3_secret";
inline constexpr const char* loginToken = "login_token";
} // namespace SecretAccounts

// CDN values and their names in the settings file: 1 "s3", 2 "cloudfront".
std::string cdnName(std::int32_t cdn);
std::int32_t cdnFromName(const std::string& name, std::int32_t defaultValue);

using platform::EnvironmentReader; // the default reads the process environment
using platform::SystemProxy;

// Binds the settings object to "qw.conf": reads it once at construction, writes it whole on save and on
// destruction. The file is JSON addressed by dotted keys ("data.user.content_path"); the proxy password,
// the admin S3 secret and the login token go to the secret store instead. A proxy password or S3 secret
// that the file already holds leaves it only once a Secret Service has taken it: without one it stays in
// the file (owner-only), so that the next run still has it.
class ConfigFile
{
public:
    ConfigFile(AppData& appData, Filesystem& filesystem, VACore::Filesystem::Path path, SecretStore& secrets,
               EnvironmentReader environment = {});
    ~ConfigFile();
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;

    void load();
    // Throws std::runtime_error "Could not write to <path>: <the system's reason>" when the file cannot be written.
    void save();

    bool savesProxySettings() const { return saveProxySettings; }

private:
    void createIfMissing();
    void keepUnparsableCopy();
    void takeSystemProxy();
    // Whether a secret read from the file goes back into it: only while no Secret Service can keep it and
    // the value is still the one the file held.
    bool keepsSecretInFile(const char* account, const std::string& value);
    void warnSecretsStayInFile();

    AppData& appData;
    Filesystem& filesystem;
    VACore::Filesystem::Path path;
    SecretStore& secrets;
    EnvironmentReader environment;
    bool saveProxySettings = true;
    // Secrets the file held (account -> value) that no Secret Service has taken yet.
    std::map<std::string, std::string> secretsOnlyInFile;
    bool warnedSecretsInFile = false;
};
using platform::parseProxyVariable;
} // namespace qwcore

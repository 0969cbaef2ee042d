#pragma once

#include "qwcore/core/Client.h"
#include "vacore/Filesystem/Path.h"
#include "vacore/PrivilegedHelper/HelperProgram.h"

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace VACore::PrivilegedHelper
{
// Why installing the packaged helper did not work.
struct BlessFailure
{
    std::optional<int> code;
    std::string description;
};

// The helper's units are masked: the administrator has blocked the service.
inline constexpr int blessBlockedCode = 9;
// The user dismissed the authorisation dialog.
inline constexpr int blessCancelledCode = -60006;

// Installs the helper that the application package carries as the privileged helper, with an
// administrator's authorisation.
class Blesser
{
public:
    virtual ~Blesser() = default;
    // Nothing on success.
    virtual std::optional<BlessFailure> bless() = 0;
};

// SHA-256 (lower-case hexadecimal) of the helper program built with this application.
const char* packagedHelperSha256();

// Makes sure at start-up that the privileged helper is installed, answers on its socket and has exactly the
// version this application expects, and installs the packaged one when not. Runs on the message thread and
// blocks it for its whole length.
class HelperInstaller
{
public:
    using RetryCallback = std::function<void(const juce::String& title, const juce::String& message)>;
    using ClientFactory = std::function<std::unique_ptr<Client>()>;

    // Where the helper's files are.
    struct Files
    {
        VACore::Filesystem::Path packagedTool;  // the helper carried beside the application
        VACore::Filesystem::Path installedTool; // in the privileged tools folder
        VACore::Filesystem::Path serviceUnit;
        VACore::Filesystem::Path socketUnit;

        // From the system places.
        static Files forLabel(const std::string& label);
    };

    // What the packaged helper must be: its SHA-256 (lower-case hexadecimal) and its owner. Nobody but the
    // owner may write it.
    struct Package
    {
        std::string sha256;
        uid_t owner = 0;
    };

    // The system's installer: the system places, a client of the helper's socket, the helper built with
    // this application (root-owned), and pkexec.
    explicit HelperInstaller(std::string label);
    HelperInstaller(std::string label, Files files, Package package, ClientFactory makeClient,
                    std::unique_ptr<Blesser> blesser);
    ~HelperInstaller();

    // Empty when the helper answers with the expected version, otherwise the text to show the user.
    // `retry` (may be empty) shows a box with the title and message and returns when the user closed it.
    juce::String install(const RetryCallback& retry);

    // The packaged helper exists, is a regular file of the expected owner that nobody else may write, and
    // has the expected SHA-256.
    bool checkApplicationPackage() const;
    // The installed units and tool exist with the permissions the install step gives them.
    bool checkInstalledFiles() const;
    // Whether any process runs an executable whose path contains the label.
    bool isHelperRunning() const;

    // Nine characters, per class execute, read, write ("-rw-r--r-" for 0644, "xr--r--r-" for 0544).
    static juce::String permissionText(mode_t mode);

private:
    juce::String runInstall(const RetryCallback& retry);
    std::optional<BlessFailure> blessLogged();
    bool checkFile(const VACore::Filesystem::Path& path, const juce::String& name, const juce::String& expected) const;

    std::string label;
    Files files;
    Package package;
    ClientFactory makeClient;
    std::unique_ptr<Blesser> blesser;
    std::unique_ptr<Client> client;
};
} // namespace VACore::PrivilegedHelper

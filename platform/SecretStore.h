#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace qwcore
{
// The store failed (no secret service, locked, refused); the text never holds a secret.
class SecretStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Secrets kept apart from the settings file, one text per account name.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    // Empty when the store holds nothing for the account. Throws SecretStoreError.
    virtual std::optional<std::string> read(const std::string& account) = 0;
    // Throws SecretStoreError.
    virtual void write(const std::string& account, const std::string& secret) = 0;
    // Nothing stored is not an error. Throws SecretStoreError.
    virtual void remove(const std::string& account) = 0;
    // True when what is written now lasts only as long as this process, because no Secret Service could
    // take it.
    virtual bool isUsingFallback() const { return false; }
};

// Secrets held by this process only, gone when it ends.
class MemorySecretStore final : public SecretStore
{
public:
    std::optional<std::string> read(const std::string& account) override;
    void write(const std::string& account, const std::string& secret) override;
    void remove(const std::string& account) override;

private:
    std::mutex mutex;
    std::map<std::string, std::string> secrets;
};

// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret. Items carry the service name
// and the account as attributes, in the default collection.
class LibsecretStore final : public SecretStore
{
public:
    explicit LibsecretStore(std::string serviceName = defaultServiceName);
    std::optional<std::string> read(const std::string& account) override;
    void write(const std::string& account, const std::string& secret) override;
    void remove(const std::string& account) override;

    static constexpr const char* defaultServiceName = "com.veltraneaudio.quarrow";

private:
    std::string service;
};

// Uses the primary store while it works. When it fails, logs the failure once and from then on keeps
// secrets in memory only, so that a missing secret service never pushes a secret into a file.
class FallbackSecretStore final : public SecretStore
{
public:
    explicit FallbackSecretStore(std::unique_ptr<SecretStore> primary);
    std::optional<std::string> read(const std::string& account) override;
    void write(const std::string& account, const std::string& secret) override;
    void remove(const std::string& account) override;
    bool isUsingFallback() const override;

private:
    void fail(const SecretStoreError& error);

    mutable std::mutex mutex;
    std::unique_ptr<SecretStore> primary;
    MemorySecretStore memory;
    bool usingFallback = false;
};

// The store the application runs with: the Secret Service, with the in-memory fallback.
std::unique_ptr<SecretStore> makeSystemSecretStore();
} // namespace qwcore

/*
 * Keeps secrets in the desktop keyring while it answers and in process memory once it does not.
 * FallbackSecretStore passes each call to its primary store under one mutex; the first
 * SecretStoreError sets a flag, and that same call is then finished against the in-memory map. The
 * flag is never cleared, so later calls skip the primary. LibsecretStore turns every GError into
 * that exception, which is what makes the switch work.
 */
#include "platform/SecretStore.h"

#include <libsecret/secret.h>
#include <spdlog/spdlog.h>

namespace qwcore
{
std::optional<std::string> MemorySecretStore::read(const std::string& account)
{
    // The lock covers the copy into the return value too, so another thread cannot change the text
    // while it is copied.
    std::lock_guard lock(mutex);
    auto it = secrets.find(account);
    if (it == secrets.end())
        return std::nullopt;
    return it->second;
}

void MemorySecretStore::write(const std::string& account, const std::string& secret)
{
    std::lock_guard lock(mutex);
    // Inserts or overwrites, so an account has one secret at most and the last write wins.
    secrets[account] = secret;
}

void MemorySecretStore::remove(const std::string& account)
{
    std::lock_guard lock(mutex);
    secrets.erase(account);
}

namespace
{
// The static gives libsecret a pointer that stays valid for the whole process. The attribute names
// must match the ones passed in read, write and remove, and changing them or the schema name would
// leave items stored earlier unfound.
const SecretSchema* schema()
{
    static const SecretSchema s = { "com.veltraneaudio.Secret",
                                    SECRET_SCHEMA_NONE,
                                    {
                                        { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
                                        { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
                                        { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
                                    },
                                    0,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr };
    return &s;
}

// Turns a GError into the store's exception, freeing it.
[[noreturn]] void raise(GError* error, const char* what)
{
    // The message is copied first because g_error_free releases the text it points to. A null
    // error is allowed and gives "unknown error".
    std::string text =
        std::string(what) + ": " + (error != nullptr && error->message ? error->message : "unknown error");
    if (error != nullptr)
        g_error_free(error);
    throw SecretStoreError(text);
}
} // namespace

LibsecretStore::LibsecretStore(std::string serviceName) : service(std::move(serviceName)) {}

std::optional<std::string> LibsecretStore::read(const std::string& account)
{
    GError* error = nullptr;
    // There are three outcomes: an error, a null result without an error when nothing matches, or
    // a secret that this code must free. The attribute list is variadic and ends at the final
    // nullptr.
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                                account.c_str(), nullptr);
    if (error != nullptr)
        raise(error, "Secret store lookup failed");
    if (secret == nullptr)
        return std::nullopt;
    std::string value(secret);
    // Secrets need this function rather than g_free, since it also clears the memory before
    // releasing it.
    secret_password_free(secret);
    return value;
}

void LibsecretStore::write(const std::string& account, const std::string& secret)
{
    GError* error = nullptr;
    // The label is only what keyring tools display; lookups go by the service and account
    // attributes.
    const std::string label = "Veltrane Audio " + account;
    const gboolean ok =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
                                   "service", service.c_str(), "account", account.c_str(), nullptr);
    // A false result without an error is a failure as well, and raise accepts the null error.
    if (error != nullptr || !ok)
        raise(error, "Secret store write failed");
}

void LibsecretStore::remove(const std::string& account)
{
    GError* error = nullptr;
    // The returned flag is ignored on purpose: false without an error means that nothing matched,
    // which callers may treat as done.
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                               nullptr);
    if (error != nullptr)
        raise(error, "Secret store removal failed");
}

FallbackSecretStore::FallbackSecretStore(std::unique_ptr<SecretStore> primaryStore) : primary(std::move(primaryStore))
{}

// Callers hold the mutex already, so this must not lock it again.
void FallbackSecretStore::fail(const SecretStoreError& error)
{
    usingFallback = true;
    spdlog::error("{} - secrets are kept in memory only for this run", error.what());
}

std::optional<std::string> FallbackSecretStore::read(const std::string& account)
{
    std::lock_guard lock(mutex);
    if (!usingFallback)
    {
        try
        {
            return primary->read(account);
        }
        catch (const SecretStoreError& e)
        {
            // Control falls through to the memory store, so the caller gets an answer instead of
            // an exception.
            fail(e);
        }
    }
    return memory.read(account);
}

void FallbackSecretStore::write(const std::string& account, const std::string& secret)
{
    std::lock_guard lock(mutex);
    if (!usingFallback)
    {
        try
        {
            primary->write(account, secret);
            // Returning here keeps a secret the primary accepted from being copied into memory as
            // well.
            return;
        }
        catch (const SecretStoreError& e)
        {
            fail(e);
        }
    }
    memory.write(account, secret);
}

void FallbackSecretStore::remove(const std::string& account)
{
    std::lock_guard lock(mutex);
    if (!usingFallback)
    {
        try
        {
            primary->remove(account);
            return;
        }
        catch (const SecretStoreError& e)
        {
            fail(e);
        }
    }
    memory.remove(account);
}

bool FallbackSecretStore::isUsingFallback() const
{
    std::lock_guard lock(mutex);
    return usingFallback;
}

std::unique_ptr<SecretStore> makeSystemSecretStore()
{
    return std::make_unique<FallbackSecretStore>(std::make_unique<LibsecretStore>());
}
} // namespace qwcore

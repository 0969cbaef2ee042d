/*
 * Checks the in-memory secret store and the wrapper that falls back to one when its primary store
 * fails. The wrapper takes ownership of the primary, so the tests keep a raw pointer to it, valid
 * while the wrapper lives, to see what reached it. MissingService counts calls and throws; a
 * MemorySecretStore plays the working primary.
 */
#include "platform/SecretStore.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

using testsupport::LogCapture;

namespace
{
// A secret service that is not there: every call fails.
class MissingService : public qwcore::SecretStore
{
public:
    // No return value is needed, because fail() is [[noreturn]] and leaves by exception.
    std::optional<std::string> read(const std::string&) override { fail(); }
    void write(const std::string&, const std::string&) override { fail(); }
    void remove(const std::string&) override { fail(); }
    int calls = 0;

private:
    [[noreturn]] void fail()
    {
        ++calls;
        throw qwcore::SecretStoreError("Secret store lookup failed: The name org.freedesktop.secrets was not provided");
    }
};
} // namespace

TEST(MemorySecretStoreTest, WritesReadsAndRemoves)
{
    qwcore::MemorySecretStore store;
    EXPECT_FALSE(store.read("a").has_value());
    store.write("a", "one");
    store.write("b", "two");
    store.write("a", "three");
    EXPECT_TRUE(store.read("a") == std::optional<std::string>("three"));
    store.remove("a");
    // Removing an unknown name is accepted and leaves "b" as it was.
    store.remove("never");
    EXPECT_FALSE(store.read("a").has_value());
    EXPECT_TRUE(store.read("b") == std::optional<std::string>("two"));
}

TEST(FallbackSecretStoreTest, MissingServiceKeepsSecretsInMemoryAndLogsOnce)
{
    auto missing = std::make_unique<MissingService>();
    auto* service = missing.get();
    qwcore::FallbackSecretStore store(std::move(missing));
    LogCapture log("%L %v");

    EXPECT_NO_THROW(store.write("proxy_password", "pw-1"));
    EXPECT_TRUE(store.isUsingFallback());
    EXPECT_TRUE(store.read("proxy_password") == std::optional<std::string>("pw-1"));
    store.remove("proxy_password");
    EXPECT_FALSE(store.read("proxy_password").has_value());

    // Write, two reads and a remove make four requests, yet only the first write reached the
    // service.
    EXPECT_EQ(service->calls, 1) << "a failed service is not asked again";
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("E Secret store lookup failed", 0), 0u) << log.text();
    // The log may report the failure but must not contain the secret.
    EXPECT_EQ(log.text().find("pw-1"), std::string::npos);
}

TEST(FallbackSecretStoreTest, WorkingServiceIsUsed)
{
    auto memory = std::make_unique<qwcore::MemorySecretStore>();
    auto* primary = memory.get();
    qwcore::FallbackSecretStore store(std::move(memory));
    store.write("k", "v");
    EXPECT_FALSE(store.isUsingFallback());
    // Asking the primary directly shows that the value went there and not into the fallback.
    EXPECT_TRUE(primary->read("k") == std::optional<std::string>("v"));
    store.remove("k");
    EXPECT_FALSE(primary->read("k").has_value());
}

#include "qwcore/http/Endpoint.h"
#include "qwcore/http/UrlParts.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
using qwcore::UrlParts;

struct UrlCase
{
    const char* text;
    UrlParts expected;
};

const UrlCase urlCases[] = {
    { "https://alice:secret@store.example.com:8443/api/v1?x=1&y=2#top",
      { "https", "alice", "secret", "store.example.com", "8443", "/api/v1", "x=1&y=2", "top" } },
    { "http://store.example.com/api/", { "http", "", "", "store.example.com", "", "/api/", "", "" } },
    { "veltraneaudio://?screen_id=installer", { "veltraneaudio", "", "", "", "", "", "screen_id=installer", "" } },
    { "localhost:8080", { "localhost", "", "", "", "", "8080", "", "" } },
    { "http://a@b@c/p", { "http", "a", "", "b", "", "/p", "", "" } },
    { "http://bob@host/p", { "http", "bob", "", "host", "", "/p", "", "" } },
    { "http://host:/p", { "http", "", "", "host", "", "/p", "", "" } },
    { "/relative/only", { "", "", "", "", "", "/relative/only", "", "" } },
    { "", {} },
};

TEST(UrlParts, SplitsEveryPartOfTheTable)
{
    for (const auto& c : urlCases)
    {
        SCOPED_TRACE(c.text);
        const auto parts = qwcore::parseUrl(c.text);
        EXPECT_EQ(parts.scheme, c.expected.scheme);
        EXPECT_EQ(parts.user, c.expected.user);
        EXPECT_EQ(parts.password, c.expected.password);
        EXPECT_EQ(parts.host, c.expected.host);
        EXPECT_EQ(parts.port, c.expected.port);
        EXPECT_EQ(parts.path, c.expected.path);
        EXPECT_EQ(parts.query, c.expected.query);
        EXPECT_EQ(parts.fragment, c.expected.fragment);
    }
}

struct EndpointCase
{
    const char* url;
    const char* host;
    const char* port;
    bool tls;
};

TEST(Endpoint, FromUrlChoosesPortAndTlsByScheme)
{
    const EndpointCase cases[] = {
        { "https://store.example.com/api/", "store.example.com", "443", true },
        { "http://store.example.com/api/", "store.example.com", "80", false },
        { "https://store.example.com:8443/", "store.example.com", "8443", true },
        { "http://127.0.0.1:3128", "127.0.0.1", "3128", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        const auto endpoint = qwcore::Http::Endpoint::fromUrl(qwcore::parseUrl(c.url));
        EXPECT_EQ(endpoint.host, c.host);
        EXPECT_EQ(endpoint.port, c.port);
        EXPECT_EQ(endpoint.usesTls(), c.tls);
        EXPECT_TRUE(endpoint.proxy.address.empty());
    }
}

TEST(Endpoint, FromUrlRefusesOtherSchemes)
{
    for (const char* url : { "ftp://h/", "HTTPS://h/", "Http://h/", "//h/p", "h" })
    {
        SCOPED_TRACE(url);
        try
        {
            qwcore::Http::Endpoint::fromUrl(qwcore::parseUrl(url));
            ADD_FAILURE() << "no exception";
        }
        catch (const std::logic_error& e)
        {
            EXPECT_STREQ(e.what(), "Malformed URL");
        }
    }
}
} // namespace

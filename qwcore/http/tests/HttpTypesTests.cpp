#include "qwcore/http/ConnectionFactory.h"
#include "qwcore/http/Outcome.h"
#include "qwcore/http/Request.h"
#include "qwcore/http/StagingStore.h"

#include "testsupport/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace
{
using namespace qwcore::Http;
using qwcore::OutcomeType;

TEST(Outcome, EachKindCarriesOnlyItsOwnFields)
{
    const auto completed = Outcome::completed(404);
    EXPECT_TRUE(completed.isCompleted());
    EXPECT_EQ(completed.getHttpStatus(), 404);
    EXPECT_FALSE(completed.getErrorCode());

    const auto failed = Outcome::failure(2, "short body");
    EXPECT_TRUE(failed.isError());
    EXPECT_EQ(failed.getErrorCode(), 2);
    EXPECT_FALSE(failed.getHttpStatus());
    EXPECT_EQ(failed.message, "short body");

    for (const auto& o : { Outcome::stopped(), Outcome::timeout() })
    {
        EXPECT_FALSE(o.getHttpStatus());
        EXPECT_FALSE(o.getErrorCode());
        EXPECT_TRUE(o.message.empty());
    }
    EXPECT_TRUE(Outcome::stopped().isStopped());
    EXPECT_TRUE(Outcome::timeout().isTimedOut());
    EXPECT_FALSE(Outcome::timeout().isCompleted());
    EXPECT_EQ(Outcome().getType(), OutcomeType::none);
}

TEST(Outcome, TypeTextsAndTheRefusedNumber)
{
    EXPECT_EQ(qwcore::toString(OutcomeType::none), "none");
    EXPECT_EQ(qwcore::toString(OutcomeType::completed), "completed");
    EXPECT_EQ(qwcore::toString(OutcomeType::stopped), "stopped");
    EXPECT_EQ(qwcore::toString(OutcomeType::timeout), "timeout");
    EXPECT_EQ(qwcore::toString(OutcomeType::error), "error");
    try
    {
        qwcore::toString(static_cast<OutcomeType>(5));
        ADD_FAILURE() << "no exception";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ(e.what(), "Invalid OutcomeType");
    }
}

TEST(Request, GetAndPostKeepWhatTheyWereGiven)
{
    const Endpoint endpoint("cdn.example.com", "443");
    auto get = Request::makeGet(endpoint, "/files/a.part?sig=1", 1000);
    EXPECT_EQ(get.getMethod(), Request::Method::Get);
    EXPECT_EQ(get.getRangeStart(), 1000u);
    EXPECT_EQ(get.getPath(), "/files/a.part?sig=1");
    EXPECT_TRUE(get.getBody().empty());

    get.addHeader({ "Cookie", "a=1" });
    get.addHeader({ "Cookie", "b=2" });
    EXPECT_EQ(get.getHeaders(), (std::vector<Header>{ { "Cookie", "a=1" }, { "Cookie", "b=2" } }));

    const auto post = Request::makePost(endpoint, "/api/", "request=hello");
    EXPECT_EQ(post.getMethod(), Request::Method::Post);
    EXPECT_EQ(post.getBody(), "request=hello");
    EXPECT_EQ(post.getRangeStart(), 0u);
    EXPECT_TRUE(post.getHeaders().empty());
}

TEST(Request, StagingCredentialOnlyToTheStagingStoreOverTls)
{
    const std::string staging = stagingStoreHost();
    // "staff:pa ss" in Base64
    const std::vector<Header> withCredential{ { "Authorization", "Basic c3RhZmY6cGEgc3M=" } };
    struct Case
    {
        const char* name;
        Endpoint endpoint;
        const char* credential; // nullptr: not set
        std::vector<Header> expected;
    };
    const Case cases[] = {
        { "staging over TLS", Endpoint(staging, "443", true), "staff:pa ss", withCredential },
        { "staging over plain TCP", Endpoint(staging, "80", false), "staff:pa ss", {} },
        { "another host", Endpoint("store.example.com", "443", true), "staff:pa ss", {} },
        { "no credential set", Endpoint(staging, "443", true), nullptr, {} },
        { "empty credential", Endpoint(staging, "443", true), "", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::ScopedEnvironment env;
        if (c.credential != nullptr)
            env.set("VA_STAGING_CREDENTIAL", c.credential);
        else
            env.unset("VA_STAGING_CREDENTIAL");
        auto request = Request::makePost(c.endpoint, "/api/", "body");
        request.addHeader({ "X-Later", "1" });
        auto expected = c.expected;
        expected.push_back({ "X-Later", "1" });
        EXPECT_EQ(request.getHeaders(), expected);
    }
}

class FakeConnection : public HttpInterface
{
public:
    std::uint64_t bytesTransferred() override { return 0; }
    Outcome request(const Request&, DataCallback, StartedCallback) override { return Outcome::completed(200); }
    void cancel() override {}
};

TEST(ConnectionFactory, EveryConnectionCarriesTheFactorysProxy)
{
    ConnectionFactory factory([] { return std::make_unique<FakeConnection>(); });
    EXPECT_TRUE(factory.create()->proxy.address.empty());

    factory.proxy.address = "http://proxy.example.com";
    factory.proxy.port = 3128;
    factory.proxy.username = "u";
    const auto connection = factory.create();
    EXPECT_EQ(connection->proxy.address, "http://proxy.example.com");
    EXPECT_EQ(connection->proxy.port, 3128);
    EXPECT_EQ(connection->proxy.username, "u");

    ConnectionFactory empty(nullptr);
    EXPECT_THROW(empty.create(), std::bad_function_call);
}
} // namespace

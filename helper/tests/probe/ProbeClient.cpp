// A client of the helper socket for tests: sends {"request": NAME} (plus any NAME=VALUE text members) and
// prints what came back.
// Exit status: 0 reply (printed as JSON), 3 connection closed without a reply, 4 no reply in time, 2 usage.
#include "testsupport/HelperConnection.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s SOCKET REQUEST [NAME=VALUE]...\n", argv[0]);
        return 2;
    }
    VACore::PrivilegedHelper::json request{ { "request", argv[2] } };
    for (int i = 3; i < argc; ++i)
    {
        const std::string member = argv[i];
        const auto equals = member.find('=');
        if (equals == std::string::npos)
        {
            std::fprintf(stderr, "not NAME=VALUE: %s\n", argv[i]);
            return 2;
        }
        request[member.substr(0, equals)] = member.substr(equals + 1);
    }
    try
    {
        testsupport::HelperConnection connection(argv[1]);
        const auto received = connection.request(request, 5000);
        switch (received.outcome)
        {
        case testsupport::HelperConnection::Outcome::reply:
            std::printf("%s\n", received.reply.dump().c_str());
            return 0;
        case testsupport::HelperConnection::Outcome::closed: std::printf("closed\n"); return 3;
        case testsupport::HelperConnection::Outcome::timedOut: std::printf("timeout\n"); return 4;
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 5;
}

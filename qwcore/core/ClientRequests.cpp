#include "qwcore/core/Client.h"

#include "vacore/Log.h"
#include "vacore/PrivilegedHelper/Authorisation.h"

#include <chrono>
#include <thread>

namespace VACore::PrivilegedHelper
{
namespace
{
using VACore::Filesystem::Path;

// Replies come from another program: a member of an unexpected type reads as missing, never as an exception.
bool isTrue(const json& reply, const char* key)
{
    if (!reply.is_object())
        return false;
    const auto it = reply.find(key);
    return it != reply.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::int64_t> integerMember(const json& reply, const char* key)
{
    if (!reply.is_object())
        return std::nullopt;
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<std::int64_t>();
}

std::string textMember(const json& reply, const char* key)
{
    if (!reply.is_object())
        return {};
    const auto it = reply.find(key);
    return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json pathRequest(const char* command, const Path& path)
{
    return json{ { requestId, command }, { Request::srcFile, path.text() } };
}

json twoPathRequest(const char* command, const Path& source, const Path& destination)
{
    return json{ { requestId, command },
                 { Request::srcFile, source.text() },
                 { Request::dstFile, destination.text() } };
}

json tokenRequest(const char* command, std::int64_t token)
{
    return json{ { requestId, command }, { Request::zipToken, token } };
}

bool resultOf(Client& client, const json& message, int timeoutMilliseconds)
{
    const auto reply = Client::request(client, message, timeoutMilliseconds);
    return reply && isTrue(*reply, resultId);
}

bool isEmptyReply(const json& reply)
{
    return reply.is_null() || ((reply.is_object() || reply.is_array()) && reply.empty());
}
} // namespace

std::optional<json> Client::request(Client& client, const json& request, int timeoutMilliseconds)
{
    if (!request.is_object() || !request.contains(requestId))
        return std::nullopt;
    auto reply = client.sendMessage(request, timeoutMilliseconds);
    if (reply && isAuthorisationRefusal(*reply))
        spdlog::error("Privileged helper: Request not authorised - {} - {}", textMember(request, requestId),
                      textMember(*reply, valueId));
    return reply;
}

bool Client::isAuthorisationRefusal(const json& reply)
{
    return reply.is_object() && !isTrue(reply, resultId) && reply.contains(authorisationId)
           && reply.at(authorisationId).is_string();
}

std::string Client::failureText(const std::optional<json>& reply)
{
    if (!reply)
        return "No reply from the privileged helper";
    if (isTrue(*reply, resultId))
        return {};
    const auto text = textMember(*reply, valueId);
    return text.empty() ? std::string("The privileged helper could not do it") : text;
}

bool Client::getVersion(Client& client, std::string& version, int timeoutMilliseconds)
{
    const auto reply = request(client, json{ { requestId, "version" } }, timeoutMilliseconds);
    if (!reply)
        return false;
    if ((reply->is_object() && reply->contains("status")) || isEmptyReply(*reply))
    {
        // A helper of an older protocol: ask it to end, so that the one about to be installed can start.
        shutdown(client, timeoutMilliseconds);
        return false;
    }
    if (!isTrue(*reply, resultId))
        return false;
    const auto value = reply->find(valueId);
    if (value == reply->end() || !value->is_string())
        return false;
    version = value->get<std::string>();
    return true;
}

bool Client::shutdown(Client& client, int timeoutMilliseconds)
{
    return resultOf(client, json{ { requestId, "shutdown" } }, timeoutMilliseconds);
}

bool Client::copyFile(Client& client, const Path& source, const Path& destination, int timeoutMilliseconds)
{
    return resultOf(client, twoPathRequest("copyFile", source, destination), timeoutMilliseconds);
}

bool Client::createDirectories(Client& client, const Path& folder, int timeoutMilliseconds)
{
    return resultOf(client, pathRequest("createDirectories", folder), timeoutMilliseconds);
}

bool Client::rename(Client& client, const Path& source, const Path& destination, int timeoutMilliseconds)
{
    return resultOf(client, twoPathRequest("rename", source, destination), timeoutMilliseconds);
}

bool Client::setExecute(Client& client, const Path& path, int timeoutMilliseconds)
{
    return resultOf(client, pathRequest("setExecute", path), timeoutMilliseconds);
}

bool Client::setWritable(Client& client, const Path& path, int timeoutMilliseconds)
{
    return resultOf(client, pathRequest("setWritable", path), timeoutMilliseconds);
}

void Client::stopUnzip(Client& client, std::int64_t token, int timeoutMilliseconds)
{
    request(client, tokenRequest("zipStop", token), timeoutMilliseconds);
}

bool Client::initCrashReports(Client& client, const Path& handler, const Path& reportFolder,
                              const std::string& proxyAddress, int consent, int timeoutMilliseconds)
{
    return request(client,
                   json{ { requestId, "crashReportInit" },
                         { "crashReportHandler", handler.text() },
                         { "crashReportDirectory", reportFolder.text() },
                         { Request::crashReportProxyAddress, proxyAddress },
                         { "crashReportConsent", consent } },
                   timeoutMilliseconds)
        .has_value();
}

bool Client::removeAll(Client& client, const Path& path, int timeoutMilliseconds)
{
    return resultOf(client, pathRequest("removeAll", path), timeoutMilliseconds);
}

bool Client::installUpdate(Client& client, const Path& application, int timeoutMilliseconds)
{
    return resultOf(client, pathRequest("installUpdate", application), timeoutMilliseconds);
}

std::int64_t Client::getBytesUnzipped(Client& client, std::int64_t token, int timeoutMilliseconds)
{
    const auto reply = request(client, tokenRequest("zipBytesUnzipped", token), timeoutMilliseconds);
    if (!reply || !isTrue(*reply, resultId))
        return 0;
    return integerMember(*reply, valueId).value_or(0);
}

std::string Client::getZipErrorMessage(Client& client, std::int64_t token, int timeoutMilliseconds)
{
    const auto reply = request(client, tokenRequest("zipErrorMessage", token), timeoutMilliseconds);
    return reply && isTrue(*reply, resultId) ? textMember(*reply, valueId) : std::string();
}

std::string Client::getZipFileName(Client& client, std::int64_t token, int timeoutMilliseconds)
{
    const auto reply = request(client, tokenRequest("zipFileName", token), timeoutMilliseconds);
    return reply && isTrue(*reply, resultId) ? textMember(*reply, valueId) : std::string();
}

UnzipResult Client::unzip(Client& client, const std::vector<VACore::Zip::ManifestItem>& items, bool deleteExisting,
                          std::atomic<std::int64_t>& token, const UnzipProgress& progress, int timeoutMilliseconds,
                          const PollWait& pollWait)
{
    const auto started = request(client,
                                 json{ { requestId, "zipStart" },
                                       { "zipManifest", VACore::Zip::makeManifest(items) },
                                       { "zipDeleteExisting", deleteExisting } },
                                 timeoutMilliseconds);
    if (!started)
    {
        spdlog::error("Unable to send zipStart request");
        return {};
    }
    if (started->is_null())
    {
        spdlog::error("Invalid response to zipStart");
        return {};
    }
    if (!isTrue(*started, resultId))
    {
        spdlog::error("Unable to send zipStart request");
        return {};
    }
    const auto startedToken = integerMember(*started, valueId);
    if (!startedToken)
    {
        // Without a token there is nothing to poll.
        spdlog::error("Invalid response to zipStart");
        return {};
    }

    if (progress)
        progress(0);
    token.store(*startedToken);

    for (;;)
    {
        constexpr std::chrono::milliseconds pollInterval{ 500 };
        if (pollWait)
            pollWait(pollInterval);
        else
            std::this_thread::sleep_for(pollInterval);

        const auto status = request(client, tokenRequest("zipStatus", token.load()), -1);
        if (!status || status->is_null())
        {
            spdlog::error("Unable to get zipStatus");
            return {};
        }
        // A failed extraction names its archive, so that the install task can report which one it was.
        if (!isTrue(*status, resultId) || integerMember(*status, Request::zipStatus) == 3)
        {
            const auto fileName = textMember(*status, Request::zipFileName);
            const auto errorMessage = textMember(*status, errorMessageId);
            spdlog::error("Unzip Error - {} - {}", fileName, errorMessage);
            UnzipResult failed;
            if (!fileName.empty())
                failed.file = Path(fileName);
            return failed;
        }
        if (progress)
            progress(integerMember(*status, Request::zipBytesUnzipped).value_or(0));

        const auto state = integerMember(*status, Request::zipStatus);
        if (!state)
        {
            spdlog::error("Unable to get zipStatus");
            return {};
        }
        // Compared as unsigned: a negative status is final too.
        const auto value = static_cast<int>(*state);
        if (static_cast<unsigned>(value) > 1)
            return UnzipResult{ value, {} };
    }
}
} // namespace VACore::PrivilegedHelper

#include "vacore/PrivilegedHelper/SafeFiles.h"
#include "vacore/PrivilegedHelper/Server.h"

#include <set>
#include <stdexcept>

namespace VACore::PrivilegedHelper
{
namespace
{
// The request's token. The wire's double kind converts only within the token's range, where the conversion is
// defined; beyond it (or NaN) the request fails like one with a member of the wrong type.
std::int64_t tokenOf(const json& request)
{
    const auto& value = request.at(Request::zipToken);
    if (value.is_number_float())
    {
        const auto number = value.get<double>();
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0))
            throw std::out_of_range("zipToken out of range");
    }
    return value.get<std::int64_t>();
}

// A command addressed by "zipToken": the shared replies for a missing or unknown token, else the reply
// built from the task.
template <typename Reply>
Handler tokenCommand(Server& server, Reply reply)
{
    return [&server, reply](const json& request) -> json {
        if (!request.contains(Request::zipToken))
            return createMissingZipTokenResponse();
        const auto token = tokenOf(request);
        // A user reaches only the tasks he started; root reaches every one.
        const auto task = server.zipTasks().find(server.currentRequester().uid, token);
        if (!task)
            return createMissingZipperResponse(token);
        return reply(*task);
    };
}
} // namespace

void addZipCommands(Server& server)
{
    server.addEventHandler("zipBytesUnzipped", tokenCommand(server, [](const Zip::Task& task) {
                               return json{ { resultId, true }, { valueId, task.getBytesUnzipped() } };
                           }));
    server.addEventHandler("zipErrorMessage", tokenCommand(server, [](const Zip::Task& task) {
                               return json{ { resultId, true }, { valueId, task.getErrorMessage().toStdString() } };
                           }));
    server.addEventHandler("zipFileName", tokenCommand(server, [](const Zip::Task& task) {
                               return json{ { resultId, true }, { valueId, task.getFilename() } };
                           }));

    server.addEventHandler("zipStart", [&server](const json& request) -> json {
        if (!request.contains("zipManifest"))
            return createFailureResponse("Missing parameter 'zipManifest'");
        const auto items = Zip::readManifest(request.at("zipManifest"));
        // No first archive, no token: refused rather than read past the end.
        if (items.empty())
            return createFailureResponse("The manifest has no items");
        if (items.size() > ZipTasks::maxItems)
            return createFailureResponse("The manifest has more than " + std::to_string(ZipTasks::maxItems) + " items");
        const bool deleteExisting =
            request.contains("zipDeleteExisting") && request.at("zipDeleteExisting").get<bool>();
        const auto& requester = server.currentRequester();
        const auto confinement = SafeFiles::Confinement::forUser(requester.uid, requester.gid, requester.groups);
        // Each distinct path is checked once: a long manifest often names few.
        std::set<std::string> accepted, checked;
        for (const auto& item : items)
        {
            for (const auto& path : { item.dst.text(), item.src.text() })
                if (!accepted.count(path) && !(SafeFiles::isAcceptedRequestPath(path) && accepted.insert(path).second))
                    return createFailureResponse("Invalid path specified");
            if (!checked.insert(item.dst.text()).second)
                continue;
            if (const auto refusal = SafeFiles::checkFolder(item.dst.fsPath(), confinement);
                refusal != SafeFiles::LocateError::none)
                return createFailureResponse(SafeFiles::describe(refusal, item.dst.fsPath()));
        }
        const auto token = server.zipTasks().start(requester.uid, items, deleteExisting, confinement);
        if (!token)
            return createFailureResponse("Too many extractions running: at most "
                                         + std::to_string(ZipTasks::maxRunningPerUid) + " at a time");
        return json{ { resultId, true }, { valueId, *token } };
    });

    // Every task the requester started under the token stops, also one a later start replaced in the table.
    server.addEventHandler("zipStop", [&server](const json& request) -> json {
        if (!request.contains(Request::zipToken))
            return createMissingZipTokenResponse();
        const auto token = tokenOf(request);
        if (!server.zipTasks().stop(server.currentRequester().uid, token))
            return createMissingZipperResponse(token);
        return json{ { resultId, true } };
    });
    server.addEventHandler("zipStatus", tokenCommand(server, [](const Zip::Task& task) {
                               // The status is read first: the task stores its texts before its final status.
                               const auto status = static_cast<std::uint32_t>(task.getStatus());
                               const auto bytes = task.getBytesUnzipped();
                               return json{ { resultId, true },
                                            { errorMessageId, task.getErrorMessage().toStdString() },
                                            { Request::zipStatus, status },
                                            { Request::zipFileName, task.getFailedFile().toStdString() },
                                            { Request::zipBytesUnzipped, bytes } };
                           }));
}
} // namespace VACore::PrivilegedHelper

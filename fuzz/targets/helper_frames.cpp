// The root helper's side of its socket: the byte stream of a client cut into frames (delivered in pieces of
// varying size), each frame's dictionary decoded and turned into a request, the polkit action it would need,
// and its dispatch through the real command table. The commands that act on files or start crash reporting
// stop where they would touch the system: they read and check their members exactly as the real ones do
// (the path checks, the extraction manifest), then answer without acting. Every other command runs as it is.
#include "fuzz/FuzzSupport.h"
#include "vacore/PrivilegedHelper/SafeFiles.h"
#include "vacore/PrivilegedHelper/SocketServer.h"
#include "vacore/PrivilegedHelper/WireFormat.h"
#include "vacore/Zip/ManifestItem.h"

#include <unistd.h>

namespace
{
using namespace VACore::PrivilegedHelper;

// A path command up to its first step on the file system.
Handler readsPaths(std::vector<const char*> keys)
{
    return [keys](const json& request) {
        for (const char* key : keys)
            if (!request.contains(key))
                return createFailureResponse(std::string("Missing parameter: ") + key);
        for (const char* key : keys)
            if (!SafeFiles::isAcceptedRequestPath(request.at(key).get<std::string>()))
                return createFailureResponse("Invalid path specified");
        return json{ { resultId, false } };
    };
}

json zipStart(const json& request)
{
    if (!request.contains("zipManifest"))
        return createFailureResponse("Missing parameter 'zipManifest'");
    const auto items = VACore::Zip::readManifest(request.at("zipManifest"));
    if (request.contains("zipDeleteExisting"))
        (void)request.at("zipDeleteExisting").get<bool>();
    for (const auto& item : items)
        for (const auto& path : { item.dst.text(), item.src.text() })
            if (!SafeFiles::isAcceptedRequestPath(path))
                return createFailureResponse("Invalid path specified");
    return json{ { resultId, false } };
}

json crashReportInit(const json& request)
{
    (void)request.at("crashReportConsent").get<int>();
    if (request.contains(Request::crashReportProxyAddress))
        (void)parseProxyAddress(request.at(Request::crashReportProxyAddress).get<std::string>());
    return json{ { resultId, false } };
}

SocketServer& server()
{
    static SocketServer* instance = [] {
        auto* created = new SocketServer(
            { fuzzsupport::scratchFolder() / "helper.socket", std::nullopt }, platform::AuthorisedClients(::geteuid()),
            VACore::Filesystem::Path((fuzzsupport::scratchFolder() / "helper.log").string()), nullptr);
        for (const char* name : { "copyFile", "rename" })
            created->addEventHandler(name, readsPaths({ Request::srcFile, Request::dstFile }));
        for (const char* name : { "createDirectories", "removeAll", "setWritable", "setExecute", "installUpdate" })
            created->addEventHandler(name, readsPaths({ Request::srcFile }));
        created->addEventHandler("zipStart", zipStart);
        created->addEventHandler("crashReportInit", crashReportInit);
        return created;
    }();
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte: how the stream arrives (piece size) and who sends it (root or another user).
    const std::size_t piece = (data[0] & 0x3f) + 1;
    const bool fromRoot = (data[0] & 0x40) != 0;
    const platform::PeerCredentials peer{ 4242, fromRoot ? 0u : 1000u, fromRoot ? 0u : 1000u };
    ++data;
    --size;

    FrameReader reader;
    for (std::size_t at = 0; at < size && !reader.failed(); at += piece)
    {
        reader.append(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
        while (const auto body = reader.next())
        {
            const auto dictionary = decodeDictionary(*body);
            if (!dictionary)
                return 0; // the connection is dropped
            // What was read is what would be written back.
            try
            {
                const auto encoded = encodeDictionary(*dictionary);
                const auto again = decodeDictionary(encoded);
                if (!again || encodeDictionary(*again) != encoded)
                    __builtin_trap();
            }
            catch (const std::invalid_argument&)
            {} // a NUL inside a key or string: never sent by this side
            const json request = XPCDictionaryToMessage(*dictionary);
            (void)server().requiredAction(request, peer);
            const json reply = server().handleMessage(request, Requester{ peer.uid, peer.gid, peer.pid });
            if (!reply.is_object() || !reply.contains(resultId))
                __builtin_trap();
            Dictionary out;
            MessageToXPCDictionary(reply, out);
            try
            {
                (void)encodeFrame(out);
            }
            catch (const std::exception&)
            {}
        }
    }
    return 0;
}

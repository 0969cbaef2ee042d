/*
 * Takes a staging through the real client against the local test store: a login, the fetch of the
 * library's record, then the staging with its upload callback. It checks the delta folder and
 * script on disk as well as the last request the store received. An ordinary user is turned away
 * at the fetch.
 */
#include "qwcore/admin/PreparePayload.h"

#include "qwcore/api/tests/support/StoreClient.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

using namespace qwcore;
using testsupport::readFile;
using testsupport::writeFile;

namespace
{
// Staging against the local test store's demo data, which keeps the previous version's files of library 11
// ("Glass Piano", next internal version 2), so a diff comes back.
class StagingAtTheStore : public testing::Test, protected testsupport::StoreClient
{
protected:
    PreparePayload job(const std::filesystem::path& folder)
    {
        PreparePayload payload(client, 11, "1.1.0", VACore::Filesystem::Path(folder.string()), false);
        // The callback holds the fixture, not the payload, so it stays valid when the payload is
        // returned. The lock is needed because the manifest's worker threads log too.
        payload.logCallback = [this](const juce::String& line) {
            const std::lock_guard lock(mutex);
            lines.push_back(line.toStdString());
        };
        return payload;
    }

    testsupport::TempFolder root;
    std::mutex mutex;
    std::vector<std::string> lines;
};
} // namespace

TEST_F(StagingAtTheStore, AnAdministratorStagesADelta)
{
    const auto lib = root / "Glass Piano";
    writeFile(lib / "Content" / "new.wav", "new sample");

    ASSERT_TRUE(client.login("demo@example.com", "demo-password").isSuccess());
    auto refused = job(lib);
    EXPECT_FALSE(refused.fetchLibraryDetails());
    EXPECT_EQ(lines.back(), "Not an administrator");

    ASSERT_TRUE(client.login("admin@example.com", "admin-password").isSuccess());
    auto payload = job(lib);
    ASSERT_TRUE(payload.fetchLibraryDetails());
    EXPECT_EQ(payload.libraryTitle(), "Glass Piano");
    EXPECT_EQ(payload.nextInternalVersionNumber(), 2);

    juce::String location;
    // Takes the place of the upload: it notes the location, and its true becomes the result of
    // stage.
    ASSERT_TRUE(payload.stage([&](const juce::String& where, const std::vector<ManifestFile>&) {
        location = where;
        return true;
    }));
    EXPECT_EQ(location, "test-bucket/staging/11/1.1.0");
    const auto delta = root / "Glass Piano-delta";
    EXPECT_EQ(readFile(delta / "Content" / "new.wav"), "new sample");
    EXPECT_THAT(readFile(delta / "upload.command"),
                testing::EndsWith("aws s3 sync \"" + delta.string()
                                  + "\" \"s3://test-bucket/staging/11/1.1.0\" --profile quarrow-stager "));

    const auto request = store.apiRequests().back();
    EXPECT_EQ(request["method"], "adminStageManifest") << request.dump();
    const auto& data = request["data"];
    // The job was made with false; the fetch turned it to true, because next version 2 means the
    // library already has a version.
    EXPECT_EQ(data["ignore_deleted"], true);
    EXPECT_EQ(data["version_number"], "1.1.0");
    ASSERT_EQ(data["files"].size(), 1u);
    // Relative to the library folder, not the full path on disk.
    EXPECT_EQ(data["files"][0]["path"], "Content/new.wav");
}

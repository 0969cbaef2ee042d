/*
 * Checks the payload staging screen from the typed library id, through the confirmation dialogue,
 * to the last output line. Most tests run a real PreparePayload job over a strict mock store:
 * CONFIRM looks the library up, the dialogue shows what came back, and its action button starts
 * the staging. The job works away from the test's thread, so tests set their expectations before a
 * click and wait for output, the dialogue or the button afterwards. Two tests close the screen in
 * mid-work and bound the time that takes. The last fixture swaps the mock for a signed-in client
 * and uploads to a local s3rver.
 */
#include "app/admin/PreparePayloadController.h"
#include "app/admin/tests/gui/AdminTesting.h"
#include "app/admin/tests/support/S3rver.h"

#include "app/shell/ConfirmationDialog.h"
#include "app/shell/DialogueText.h"
#include "orvane/widgets/SVGHtml.h"
#include "qwcore/admin/PreparePayload.h"
#include "qwcore/api/Client.h"
#include "qwcore/api/tests/support/StandInConnection.h"
#include "qwcore/api/tests/support/TestStore.h"
#include "qwcore/core/tests/support/FixedSecurity.h"
#include "qwcore/http/TransferAbort.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace AdminTesting;
using testing::_;
using testing::Return;
namespace fs = std::filesystem;

namespace
{
// Wraps a JSON body as a completed HTTP 200, so the response types parse it as they would a
// store's answer.
qwcore::Api::Response reply(const nlohmann::json& body)
{
    return qwcore::Api::Response(qwcore::Http::Outcome::completed(200), body.dump());
}

// Title and next version are parameters because the confirmation text repeats both.
qwcore::Api::AdminGetLibraryResponse libraryRecord(const std::string& title, int nextVersion)
{
    return qwcore::Api::AdminGetLibraryResponse(reply(
        { { "status", true },
          { "library", { { "next_internal_version_number", nextVersion }, { "title", title }, { "sampler", 20 } } } }));
}

// A successful staging answer with just a location and ids; with the upload switched off it is
// enough for the job to end in "Staging complete".
qwcore::Api::AdminStageManifestResponse stagedWithoutDiff()
{
    return qwcore::Api::AdminStageManifestResponse(reply({ { "status", true },
                                                           { "s3_location", "bucket/staging/11/1.1" },
                                                           { "stage_id", 3 },
                                                           { "library_version_id", 9 } }));
}

// Creates missing parent folders and replaces an existing file. Binary mode keeps the bytes as
// given on each platform.
void writeFile(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

class PayloadBuilder : public ScreenTest
{
protected:
    PayloadBuilder()
    {
        writeFile(library / "Content" / "a.wav", "sample");
        // A default action rather than an expectation: tests that set no expectation, or one
        // without an action, still get a real job over the mock store, and a test can override it.
        ON_CALL(*core, makePreparePayload(_, _, _)).WillByDefault([this](auto id, auto version, auto folder) {
            return std::make_shared<qwcore::PreparePayload>(store, id, version, folder, false);
        });
    }
    // Closes the screen first, while the mock store and the folders its job was given still exist.
    ~PayloadBuilder() override { screen.reset(); }

    // Library id 0 is not a usable id, so tests type one before they press CONFIRM with success.
    void open() { screen = std::make_unique<PreparePayloadController>(*context, 0, "1.1"); }
    Orvane::SVGButton* button(const char* id) const { return find<Orvane::SVGButton>(screen->getView(), id); }
    juce::Component* control(const char* id) const { return find(screen->getView(), id); }
    void chooseLibraryFolder(const fs::path& folder)
    {
        button("locationSelector")->setProperty("selectedFilePath", juce::String(folder.string()));
    }
    juce::String output() const { return screen->getOutputText(); }
    juce::StringArray outputLines() const
    {
        // Output may end in a line break; with the blank lines removed, the last element is the
        // last message.
        auto lines = juce::StringArray::fromLines(output());
        lines.removeEmptyStrings();
        return lines;
    }
    bool confirmationShown() const
    {
        // A dialogue counts as shown only while it sits in the screen's view, so one that is kept
        // but detached reads as closed.
        auto* dialogue = screen->getConfirmation();
        return dialogue != nullptr && dialogue->getView()->getParentComponent() == screen->getView();
    }
    Orvane::SVGButton* confirmationButton(const char* id) const
    {
        // Needs an existing confirmation: call it after reachConfirmation.
        return find<Orvane::SVGButton>(screen->getConfirmation()->getView(), id);
    }
    void settingsAre(const std::map<std::string, std::string>& values)
    {
        // Sets all four keys on each call, so a key left out of the map answers with an empty
        // string and not with a value from an earlier call.
        for (const char* key : { "s3_key", "s3_secret", "s3_bucket", "s3_region" })
            ON_CALL(*core, getAdminData(juce::String(key)))
                .WillByDefault(Return(juce::String(values.count(key) != 0 ? values.at(key) : "")));
    }
    // Types the id, presses CONFIRM and waits for the confirmation of library "T", next version 7.
    void reachConfirmation()
    {
        // Must be set before the click, since the job may ask the store at once and the strict
        // mock fails on an unexpected call.
        EXPECT_CALL(store, adminGetLibrary(11u)).WillOnce(Return(libraryRecord("T", 7)));
        type(control("libraryID"), "11");
        click(button("downloadButton"));
        ASSERT_TRUE(waitFor([this] { return confirmationShown(); }));
    }

    fs::path library = tmp.path() / "Lib";
    // Strict, so a store call without an expectation fails the test. This is how tests notice
    // staging that should not happen, for example after the dialogue is cancelled.
    testing::StrictMock<MockStore> store;
    std::unique_ptr<PreparePayloadController> screen;
};
} // namespace

TEST_F(PayloadBuilder, TypedLibraryIdsMustBePositiveAndAreReadFromTheirLeadingDigits)
{
    open();
    EXPECT_EQ(button("downloadButton")->getLabel()->Orvane::SVGClass::properties["value"].toString(), "CONFIRM");
    EXPECT_TRUE(button("downloadButton")->isEnabled()) << "usable before any folder is chosen";
    // Refused ids must be stopped by the screen itself, before a job is requested.
    EXPECT_CALL(*core, makePreparePayload(_, _, _)).Times(0);
    for (const char* typed : { "abc", "-4", "0" })
    {
        type(control("libraryID"), typed);
        click(button("downloadButton"));
        // Only the last line is compared, so messages from earlier rounds do not matter.
        EXPECT_EQ(outputLines()[outputLines().size() - 1], "Invalid library id, must be more than 0") << typed;
    }
    // Drops the Times(0) expectation only; the fixture's default action stays, so the next click
    // gets a real job.
    testing::Mock::VerifyAndClearExpectations(core.get());

    // With no folder chosen the job refuses the empty folder and the screen is usable again.
    EXPECT_CALL(*core, makePreparePayload(12u, juce::String("1.1"), _));
    // The leading digits win here too: "12x" asks for library 12.
    type(control("libraryID"), "12x");
    click(button("downloadButton"));
    ASSERT_TRUE(waitFor([this] { return output().contains("Failed to start"); }));
    EXPECT_TRUE(output().contains(" is not a directory"));
    // The button comes back after the message, so its state is waited for.
    EXPECT_TRUE(waitFor([this] { return button("downloadButton")->isEnabled(); }));
}

TEST_F(PayloadBuilder, ClearingTheFolderDisablesConfirm)
{
    open();
    chooseLibraryFolder(library);
    EXPECT_TRUE(button("downloadButton")->isEnabled());
    EXPECT_EQ(button("locationSelector")->getLabel()->Orvane::SVGClass::properties["value"].toString(), "Lib");
    chooseLibraryFolder({});
    // An emptied choice differs from the opening state: before a folder is ever chosen the button
    // is enabled, after clearing it is not.
    EXPECT_FALSE(button("downloadButton")->isEnabled());
    EXPECT_EQ(button("locationSelector")->getLabel()->Orvane::SVGClass::properties["value"].toString(),
              "Click here to select location");
}

TEST_F(PayloadBuilder, TheConfirmationNamesTheLibraryAndCancellingItLeavesTheScreenUsable)
{
    open();
    chooseLibraryFolder(library);
    reachConfirmation();
    // The lookup leaves the output empty; its result appears only in the dialogue.
    EXPECT_EQ(output(), "");
    EXPECT_FALSE(button("downloadButton")->isEnabled());
    auto* subtitle = find<Orvane::SVGHtml>(screen->getConfirmation()->getView(), "subtitleLabel");
    ASSERT_NE(subtitle, nullptr);
    // The expected text goes through the same HTML conversion, so the check covers the wording and
    // the line breaks, with title T and version 7 from the mock's record.
    EXPECT_EQ(
        subtitle->Orvane::SVGClass::properties["value"].toString(),
        DialogueText::plainMessageHtml("You are staging a payload for T\nThis will stage files for internal version "
                                       "number 7. \nPlease confirm"));

    // No adminStageManifest expectation is set, so a cancel that staged anyway would fail on the
    // strict store.
    click(confirmationButton("cancelButton"));
    EXPECT_FALSE(confirmationShown());
    EXPECT_EQ(output(), "");
    EXPECT_TRUE(button("downloadButton")->isEnabled());
}

TEST_F(PayloadBuilder, TheUploadSwitchIsReadWhenTheConfirmationOpens)
{
    struct Case
    {
        bool switchWhenOpened;
        bool switchAfterwards;
        std::vector<juce::String> lastLines;
    };
    // Each case flips the switch after the dialogue has opened. On then off still tries to upload
    // and stops at the missing region; off then on stages without uploading.
    const Case cases[] = {
        { true, false, { "ERROR: S3 Region value is not set..", "Staging failed" } },
        { false, true, { "Staging complete" } },
    };
    // The region is left out on purpose: its error shows that the upload was attempted, without a
    // server to connect to.
    settingsAre({ { "s3_key", "key" }, { "s3_secret", "secret" }, { "s3_bucket", "bucket" } });
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.switchWhenOpened);
        // Both cases start from the same library contents; removing a file that is not there is no
        // error.
        fs::remove(library / "upload.command");
        fs::remove(library / "upload.bat");
        open();
        chooseLibraryFolder(library);
        auto* toggle = button("uploadtToggleSwitch");
        // The value must be in place before CONFIRM, and the change below must follow the
        // dialogue, or the two moments could not be told apart.
        toggle->setProperty("value", c.switchWhenOpened);
        reachConfirmation();
        toggle->setProperty("value", c.switchAfterwards);

        EXPECT_CALL(store, adminStageManifest(_, 11u, juce::String("1.1"), true)).WillOnce(Return(stagedWithoutDiff()));
        click(confirmationButton("actionButton1"));
        EXPECT_FALSE(confirmationShown());
        // Matches "Staging complete" as well as "Staging failed", so one wait serves both cases.
        ASSERT_TRUE(waitFor([this] { return output().contains("Staging "); }));
        const auto lines = outputLines();
        ASSERT_GE(lines.size(), static_cast<int>(c.lastLines.size()));
        // Aligns the expected lines with the end of the output: with two expected and N shown, i =
        // 0 reads line N - 2 and i = 1 reads line N - 1.
        for (std::size_t i = 0; i < c.lastLines.size(); ++i)
            EXPECT_EQ(lines[lines.size() - static_cast<int>(c.lastLines.size() - i)], c.lastLines[i]);
        EXPECT_TRUE(waitFor([this] { return button("downloadButton")->isEnabled(); }));
        // Each case must stage exactly once; the next open then replaces this screen.
        testing::Mock::VerifyAndClearExpectations(&store);
    }
}

TEST_F(PayloadBuilder, ARefusedJobBecomesAnOutputLine)
{
    open();
    chooseLibraryFolder(library);
    // The explicit return type is needed because the body only throws. The exception is turned
    // into output during the click, so nothing is waited for.
    EXPECT_CALL(*core, makePreparePayload(_, _, _)).WillOnce([](auto&&...) -> std::shared_ptr<qwcore::PreparePayload> {
        throw std::logic_error("Access denied");
    });
    type(control("libraryID"), "11");
    click(button("downloadButton"));
    EXPECT_EQ(outputLines()[outputLines().size() - 1], "Access denied");
    EXPECT_TRUE(button("downloadButton")->isEnabled());
}

TEST_F(PayloadBuilder, ClosingTheScreenAbortsTheStoreRequestInFlight)
{
    open();
    chooseLibraryFolder(library);
    // Set by the job and read by the test's waiting loop, hence atomic.
    std::atomic<bool> inFlight{ false };
    // The store request stands for a real one: it ends only when the thread's transfers are aborted.
    EXPECT_CALL(store, adminGetLibrary(11u)).WillOnce([&inFlight](auto) -> qwcore::Api::AdminGetLibraryResponse {
        inFlight = true;
        // Leaves the loop only on an abort request. If closing the screen waited for the job
        // without requesting one, the reset below would not return.
        while (!qwcore::Http::TransferAbortScope::abortRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        throw std::runtime_error("aborted");
    });
    type(control("libraryID"), "11");
    click(button("downloadButton"));
    // Makes sure the close hits a request that has really begun, not a job still on its way to the
    // store.
    ASSERT_TRUE(waitFor([&inFlight] { return inFlight.load(); }));

    const auto started = std::chrono::steady_clock::now();
    screen.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Lets messages queued before the close be delivered while the test can still notice a
    // failure.
    Orvane::Testing::runMessageLoopFor(100);
}

TEST_F(PayloadBuilder, ClosingTheScreenWhileItHashesStopsTheStagingAtOnce)
{
    // 32 GiB to hash (sparse files: no disk is used), which takes far longer than the close may.
    for (int i = 0; i < 16; ++i)
    {
        const auto big = library / "Content" / ("big-" + std::to_string(i) + ".wav");
        // resize_file needs an existing file, so an empty one is made first.
        std::ofstream(big, std::ios::binary).close();
        // 2 << 30 is 2147483648, one more than a 32-bit int holds, so the shift is done in
        // uintmax_t. Sixteen such files make the 32 GiB.
        fs::resize_file(big, std::uintmax_t(2) << 30);
    }
    open();
    chooseLibraryFolder(library);
    reachConfirmation();
    click(confirmationButton("actionButton1"));
    // The walk reports the folder before it hands its files to the hashing.
    ASSERT_TRUE(
        waitFor([this] { return output().contains("Scanning " + juce::String((library / "Content").string())); }));

    const auto started = std::chrono::steady_clock::now();
    screen.reset(); // the strict store mock also sees that nothing is staged afterwards
    // Allows for stopping within a file, not for finishing one stage of the work: the bound is two
    // seconds for the whole close.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    Orvane::Testing::runMessageLoopFor(100);
}

// The real staging job against the local test store, uploading to s3rver.
class PayloadBuilderWithStore : public ScreenTest
{
protected:
    PayloadBuilderWithStore()
        : caEnvironment("VA_CA_FILE", testStore.caFile().string()),
          security(juce::File(settings.path().string())),
          appData("1.0.0", security),
          factory([this] { return std::make_unique<testsupport::StandInConnection>(refusing); }),
          client(appData, factory, endpoint())
    {
        // The space in the folder name takes the path handling through a case that plain names
        // would miss.
        library = tmp.path() / "Glass Piano";
        writeFile(library / "Content" / "new.wav", "new sample");
        writeFile(library / "Content" / "other.wav", "other");
        // The job is handed this client as its store, so it must be signed in before the screen
        // starts one.
        EXPECT_TRUE(client.login("admin@example.com", "admin-password").isSuccess());
        // Accepts only library 11 with version 1.1.0, so the screen in the test has to be opened
        // with exactly these.
        EXPECT_CALL(*core, makePreparePayload(11u, juce::String("1.1.0"), _))
            .WillOnce([this](auto id, auto version, auto folder) {
                return std::make_shared<qwcore::PreparePayload>(client, id, version, folder, false);
            });
    }
    qwcore::Http::Endpoint endpoint() const
    {
        qwcore::Http::Endpoint result("localhost", std::to_string(testStore.port()), true);
        result.proxy.downloader = 1;
        return result;
    }

    // Members are built in this order, and later ones read earlier ones: the environment needs the
    // store's CA file, security the settings folder, and the client the store's port through
    // endpoint(). Keep the order when adding members.
    testsupport::TestStore testStore;
    testsupport::ScopedEnvironment caEnvironment;
    testsupport::TempFolder settings;
    testsupport::FixedSecurity security;
    qwcore::AppData appData;
    std::shared_ptr<testsupport::StandInConnection::Shared> refusing =
        std::make_shared<testsupport::StandInConnection::Shared>();
    qwcore::Http::ConnectionFactory factory;
    qwcore::Api::Client client;
    fs::path library;
};

TEST_F(PayloadBuilderWithStore, StagesAndUploadsTheLibrary)
{
    if (!testsupport::s3rverProgram())
        GTEST_SKIP() << testsupport::s3rverMissing;
    const testsupport::HostCertificate certificate;
    const testsupport::S3rver server(certificate);
    const auto bothCas = tmp.path() / "cas.pem";
    // One variable names one CA file, but the job talks to two TLS servers with different CAs, so
    // both certificates are joined in a single PEM file.
    writeFile(bothCas, testsupport::readFile(testStore.caFile()) + testsupport::readFile(certificate.caFile()));
    // Possible only once the server is up, because connectTo contains the port it was given at
    // start.
    caEnvironment.set("VA_CA_FILE", bothCas.string()).set("VA_S3_CONNECT_TO", server.connectTo());
    const std::map<std::string, std::string> values{ { "s3_key", "S3RVER" },
                                                     { "s3_secret", "S3RVER" },
                                                     { "s3_bucket", testsupport::s3Bucket },
                                                     { "s3_region", testsupport::s3Region } };
    for (const auto& [key, value] : values)
        ON_CALL(*core, getAdminData(juce::String(key))).WillByDefault(Return(juce::String(value)));

    // The id is passed in at opening, so nothing has to be typed before CONFIRM.
    auto screen = std::make_unique<PreparePayloadController>(*context, 11, "1.1.0");
    auto* view = screen->getView();
    find<Orvane::SVGButton>(view, "locationSelector")->setProperty("selectedFilePath", juce::String(library.string()));
    find<Orvane::SVGButton>(view, "uploadtToggleSwitch")->setProperty("value", true);
    click(find(view, "downloadButton"));
    ASSERT_TRUE(waitFor([&] { return screen->getConfirmation() != nullptr; }, 30000));
    click(find(screen->getConfirmation()->getView(), "actionButton1"));
    ASSERT_TRUE(waitFor([&] { return screen->getOutputText().contains("Staging "); }, 60000))
        << screen->getOutputText();

    auto lines = juce::StringArray::fromLines(screen->getOutputText());
    lines.removeEmptyStrings();
    EXPECT_EQ(lines[lines.size() - 1], "Staging complete") << screen->getOutputText();
    EXPECT_TRUE(lines.contains("Beginning S3 Upload"));
    EXPECT_TRUE(lines.contains("Uploading 2 files"));
    // The object key itself begins with test-bucket/, inside the bucket va-test-bucket. For
    // new.wav, hasObject looks for
    // data/va-test-bucket/test-bucket/staging/11/1.1.0/Content/new.wav._S3rver_object.
    const std::string prefix = "test-bucket/staging/11/1.1.0/Content/";
    for (const char* name : { "new.wav", "other.wav" })
    {
        EXPECT_TRUE(server.hasObject(prefix + name)) << name;
        const auto file = juce::String((library / "Content" / name).string());
        EXPECT_TRUE(screen->getOutputText().contains("% (" + file + ") -> (" + juce::String(testsupport::s3Bucket)
                                                     + juce::String(prefix) + name + ")"))
            << name;
    }
    EXPECT_TRUE(screen->getOutputText().contains("Uploading : 100.00% ("));
    // The access key and secret configured above must not leak into the output; the comparison is
    // case-sensitive, so a lower-case program name would not trip it.
    EXPECT_FALSE(screen->getOutputText().contains("S3RVER"));
}

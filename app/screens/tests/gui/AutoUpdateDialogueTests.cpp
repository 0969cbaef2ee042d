/*
 * Runs the update dialogue against a real download job, with the core mocked just enough to hand
 * that job out. open() builds the job and the dialogue, attaches a StateLog to the state label and
 * starts the process; waitFor() then pumps the message loop until the awaited condition holds. The
 * tests judge the outcome by the logged texts, the action button, the alert, the paths given to
 * the install trigger and the number of quit requests. One test skips the job and looks at the
 * release notes alone.
 */
#include "app/screens/AutoUpdateDialogue.h"

#include "app/shell/tests/gui/ShellViews.h"
#include "app/shell/tests/support/MockQuarrowInterface.h"
#include "orvane/widgets/PathSlider.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGLabel.h"
#include "qwcore/api/tests/support/TestStore.h"
#include "qwcore/core/Md5Checksum.h"
#include "qwcore/selfupdate/SelfUpdate.h"
#include "testsupport/ArchiveTools.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace fs = std::filesystem;
using testing::NiceMock;
using testing::Return;

namespace
{
const std::string packageName = "VeltraneAudio-2.0-Mac.zip";
const std::string applicationName = "Veltrane Audio";

// Records every text the state line shows.
struct StateLog : juce::ValueTree::Listener
{
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override
    {
        // A text equal to the one before it is not added again, but it may return after a
        // different one. The isEmpty() check comes first so that the first text is stored whatever
        // it is, as there is no earlier one to compare with.
        if (property.toString() == "value" && (texts.isEmpty() || texts[texts.size() - 1] != tree[property].toString()))
            texts.add(tree[property].toString());
    }
    juce::StringArray texts;
};

// The screen with the core's real update job behind the mock core, against the test store over TLS.
class AutoUpdateScreen : public testing::Test
{
protected:
    AutoUpdateScreen()
        : store(
            [](const fs::path& data) {
                testsupport::makeZip(data / packageName,
                                     { { applicationName + "/", "" }, { applicationName + "/app", "#!/bin/sh\n" } });
                std::ofstream(data / "store.json")
                    << R"({"accounts": [], "libraries": [], "update": {"file": ")" + packageName
                           + R"(", "version_number": "2.0.0", "file_is_compressed": true}})";
            },
            true),
          environment("VA_CA_FILE", store.caFile().string())
    {
        // Set before the context is made, so that whatever reads the variable from then on finds
        // the temporary folder. PathSlider is registered ahead of the shell views because their
        // genres need the class to be known.
        environment.set("VA_SETTINGS_DIR", (tmp / "Settings").string());
        context = std::make_unique<ShellTesting::MockContext>(core, false);
        context->svgManager->registerClass<Orvane::PathSlider>();
        ShellTesting::registerShellViews(*context->svgManager);
    }

    qwcore::AppUpdate record(bool compressed) const
    {
        const auto package = store.dataFolder() / packageName;
        qwcore::AppUpdate update;
        update.downloadFromUrl = "https://127.0.0.1:" + std::to_string(store.port()) + "/updates/" + packageName;
        qwcore::Md5Checksum digest;
        update.fileChecksum = digest.updateFromFile(juce::File(package.string())).getHex();
        update.compressed = compressed;
        update.fileName = packageName;
        update.fileNameInArchive = applicationName;
        update.fileSize = fs::file_size(package);
        update.versionNumber = "2.0.0";
        update.releaseDateFormatted = "1 May 2024";
        return update;
    }

    // The order matters: the mock must be ready to return the job before the dialogue exists, and
    // the log must listen before the process begins, or the first state text could be missed.
    // WillOnce makes a second request for a job fail the test. Quitting is counted instead of
    // carried out, and the trigger notes the path instead of installing.
    void open(const qwcore::AppUpdate& update)
    {
        auto trigger = std::make_shared<qwcore::SelfUpdateTriggerCallback>(
            [this](const VACore::Filesystem::Path& app) { installed.push_back(app.text()); });
        job = std::make_shared<qwcore::SelfUpdate>(update, VACore::Filesystem::Path((tmp / packageName).string()),
                                                   trigger);
        EXPECT_CALL(*core, makeSelfUpdate(testing::_)).WillOnce(Return(job));
        screen = std::make_unique<AutoUpdateDialogue>(*context, update);
        screen->requestQuit = [this] { ++quits; };
        screen->getView()->setSize(1024, 760);
        // The qualified name picks the value tree of SVGClass, since juce::Component has a member
        // called properties too.
        state()->Orvane::SVGClass::properties.addListener(&log);
        screen->beginSelfUpdateProcess();
    }

    Orvane::SVGLabel* state() const
    {
        return dynamic_cast<Orvane::SVGLabel*>(screen->getView()->findChildWithID("StateLabel"));
    }
    Orvane::SVGButton* button() const
    {
        return dynamic_cast<Orvane::SVGButton*>(screen->getView()->findChildWithID("ActionButton"));
    }

    // Pumps in slices of 10 ms so that done() is asked again between them, for at most 30 seconds.
    // A timeout ends this helper, not the test that called it.
    void waitFor(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        ASSERT_TRUE(done());
    }

    testsupport::TempFolder tmp;
    testsupport::TestStore store;
    testsupport::ScopedEnvironment environment;
    std::shared_ptr<NiceMock<MockQuarrowInterface>> core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    std::unique_ptr<ShellTesting::MockContext> context;
    std::shared_ptr<qwcore::SelfUpdate> job;
    std::unique_ptr<AutoUpdateDialogue> screen;
    std::vector<std::string> installed;
    StateLog log;
    int quits = 0;
};
} // namespace

TEST_F(AutoUpdateScreen, CompressedUpdateWalksEveryStageBeforeTheButtonWorks)
{
    open(record(true));
    EXPECT_FALSE(button()->isEnabled());
    auto* subtitle = dynamic_cast<Orvane::SVGLabel*>(screen->getView()->findChildWithID("SubTitleLabel"));
    EXPECT_TRUE(subtitle->Orvane::SVGClass::properties["value"].toString().startsWith(
        "This version of Veltrane Audio (3.4.17) must be updated"))
        << subtitle->Orvane::SVGClass::properties["value"].toString();
    waitFor([&] { return log.texts.contains("Ready To Install"); });

    // The number of percentage texts varies, so they are folded before comparing: Downloading 12%
    // and Downloading 100% both become Downloading, and removeDuplicates() keeps the first of
    // each. Download Complete and Started unzipping do not match the prefixes and stay as they
    // are.
    juce::StringArray stages;
    for (const auto& text : log.texts)
        stages.add(text.startsWith("Downloading ") ? "Downloading"
                   : text.startsWith("Unzipping ") ? "Unzipping"
                                                   : text);
    stages.removeDuplicates(false);
    EXPECT_EQ(stages.joinIntoString(", "),
              "Started download, Downloading, Download Complete, Started unzipping, Unzipping, "
              "Unzip Complete, Ready To Install");
    EXPECT_TRUE(log.texts.contains("Downloading 100%"));
    EXPECT_FALSE(fs::exists(tmp / packageName)) << "the archive stayed after unzipping";
    EXPECT_TRUE(button()->isEnabled());

    // triggerClick() posts the click instead of running it at once, so the result has to be waited
    // for.
    button()->triggerClick();
    waitFor([&] { return quits == 1; });
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(screen->getAlert(), nullptr);
}

TEST_F(AutoUpdateScreen, UncompressedUpdateSkipsTheUnzipTexts)
{
    open(record(false));
    waitFor([&] { return log.texts.contains("Ready To Install"); });
    for (const auto& text : log.texts)
        EXPECT_FALSE(text.containsIgnoreCase("unzip")) << text;
    // With no unzip stage, the text directly before the ready one must be the end of the download.
    EXPECT_EQ(log.texts[log.texts.indexOf("Ready To Install") - 1], "Download Complete");
}

// The store writes release notes as fragments: every part shows, not only the first element, and list items each
// on a bulleted line of their own.
TEST_F(AutoUpdateScreen, TheWholeReleaseNotesShow)
{
    // In the first case the paragraphs are never closed, yet each opens a new line, while the
    // inline bold tag adds no break. In the second the upper-case LI counts as a list item like
    // the lower-case one. Each expected text begins with the line break of its first block.
    const struct
    {
        const char* notes;
        const char* shown;
    } cases[] = {
        { "<p>Faster downloads.<p>Fewer <b>crashes</b>.", "\nFaster downloads.\nFewer crashes." },
        { "<ul><li>Faster downloads</li><LI>Fixes</LI></ul>", "\n\u2022 Faster downloads\n\u2022 Fixes" },
        { "<p>New:</p><ul><li>Fewer <b>crashes</b></li></ul>", "\nNew:\n\u2022 Fewer crashes" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.notes);
        auto update = record(false);
        update.releaseNotes = c.notes;
        AutoUpdateDialogue dialogue(*context, update); // the notes are set when it is made
        auto* notes = dynamic_cast<Orvane::SVGHtml*>(dialogue.getView()->findChildWithID("ReleaseNotes"));
        ASSERT_NE(notes, nullptr);
        // The bullet lies outside ASCII, so the expected bytes are decoded as UTF-8 instead of
        // going through the plain char constructor.
        EXPECT_EQ(notes->attributedText.getText(), juce::String::fromUTF8(c.shown));
    }
}

TEST_F(AutoUpdateScreen, WrongChecksumEndsInTheQuitAlert)
{
    auto update = record(true);
    update.fileChecksum = std::string(32, '0');
    open(update);
    waitFor([&] { return screen->getAlert() != nullptr; });
    // The alert reuses IDs of the screen, SubTitleLabel and ActionButton among them, so these
    // lookups start at the alert's own view.
    auto* alert = screen->getAlert()->getView();
    EXPECT_EQ(dynamic_cast<Orvane::SVGLabel*>(alert->findChildWithID("TitleLabel"))
                  ->Orvane::SVGClass::properties["value"]
                  .toString(),
              "Something went wrong");
    auto* message = dynamic_cast<Orvane::SVGClass*>(alert->findChildWithID("SubTitleLabel"));
    EXPECT_TRUE(message->properties["value"].toString().contains("Error obtaining update - "))
        << message->properties["value"].toString();
    auto* quit = dynamic_cast<Orvane::SVGButton*>(alert->findChildWithID("ActionButton"));
    ASSERT_NE(quit, nullptr);
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_FALSE(fs::exists(tmp / "VeltraneAudio-2.0-Mac"));
    quit->triggerClick();
    waitFor([&] { return quits == 1; });
    // The quit button of the alert must end the program without the install trigger having run.
    EXPECT_TRUE(installed.empty());
}

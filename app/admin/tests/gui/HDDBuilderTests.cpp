/*
 * Drives the HDD builder screen through its controls and checks the output text, the button states
 * and the files left on disk. The fixture opens the screen over two temporary folders, and the
 * mock core answers makeHdFolderBuilder with a real builder, so a GO click copies actual files. A
 * build goes on after the click returns, so tests wait for output or for isBuilding to change
 * before the next step. Tests that must catch a build halfway put a named pipe in the source
 * folder before GO and feed it later.
 */
#include "app/admin/HDDBuilderViewController.h"
#include "app/admin/tests/gui/AdminTesting.h"

#include "qwcore/admin/HdFolderBuilder.h"

#include <sys/stat.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace AdminTesting;
using testing::_;
using testing::Return;
using Path = QuarrowInterface::Path;
namespace fs = std::filesystem;

namespace
{
// Compares the full path text, so an expectation can name a folder by its plain string.
MATCHER_P(PathIs, text, "") { return arg.getFullPathName() == juce::String(text); }

class HDDBuilder : public ScreenTest
{
protected:
    HDDBuilder()
    {
        // The member initialisers have already set both paths when this body runs, and they build
        // on the base class's temporary folder.
        fs::create_directories(source);
        fs::create_directories(destination);
    }

    void open(std::optional<std::uint64_t> mapId = std::uint64_t{ 0 })
    {
        // The new screen is built before the assignment destroys the old one, so a second open in
        // a test has both alive for a moment.
        screen = std::make_unique<HDDBuilderViewController>(*context, mapId);
        screen->setCancelHandler([this] { ++cancels; });
    }
    juce::Component* control(const char* id) const { return find(screen->getView(), id); }
    Orvane::SVGButton* button(const char* id) const { return find<Orvane::SVGButton>(screen->getView(), id); }
    void choose(const char* selector, const fs::path& folder)
    {
        // Sets the selector's property directly, with no file chooser involved; an empty path
        // clears the choice.
        button(selector)->setProperty("selectedFilePath", juce::String(folder.string()));
    }
    void setCopyMode(bool copy)
    {
        // A click only flips the toggle, so it is sent just when the value differs; asking for the
        // current mode changes nothing.
        if (static_cast<bool>(button("toggleSwitch")->Orvane::SVGClass::properties["value"]) != copy)
            click(button("toggleSwitch"));
    }
    // A builder the mock core hands out for the typed id, over the test's folders.
    std::shared_ptr<qwcore::HdFolderBuilder>
    builderFor(std::uint64_t id, qwcore::HdFolderBuilder::CopyOrRename mode = qwcore::HdFolderBuilder::copy)
    {
        return std::make_shared<qwcore::HdFolderBuilder>(id, Path(source.string()), Path(destination.string()), mode);
    }
    // A part file that blocks the copy until the test feeds it, so a build is caught while it runs.
    void makeBlockingPart() { ASSERT_EQ(::mkfifo((source / "a.part").c_str(), 0600), 0); }
    void feedBlockingPart()
    {
        // Opening a pipe for writing waits until a reader has it open, so this gets past only once
        // the copy has reached the part. Closing it after the four bytes gives the reader its end
        // of file.
        const int fd = ::open((source / "a.part").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "part", 4), 4);
        ::close(fd);
    }
    juce::String output() const { return screen->getOutputText(); }
    bool outputHas(const juce::String& text) const { return output().contains(text); }

    fs::path source = tmp.path() / "master";
    fs::path destination = tmp.path() / "customer";
    std::unique_ptr<HDDBuilderViewController> screen;
    int cancels = 0;
};
} // namespace

TEST_F(HDDBuilder, TypedMapIdsAreReadFromTheirLeadingDigitsAndMustBePositive)
{
    struct Case
    {
        const char* typed;
        std::int64_t expected; // 0: refused
    };
    // "12x" keeps its leading 12, while text with no leading digits counts as 0. 5000000000 is
    // above 4294967295, so an id cut down to 32 bits would miss its expectation.
    const Case cases[] = {
        { "0", 0 }, { "-7", 0 }, { "abc", 0 }, { "", 0 }, { "12x", 12 }, { "5000000000", 5000000000 }
    };
    open();
    choose("sourceSelector", source);
    choose("destSelector", destination);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        if (c.expected > 0)
            EXPECT_CALL(*core, makeHdFolderBuilder(static_cast<std::uint64_t>(c.expected), PathIs(source.string()),
                                                   PathIs(destination.string()), qwcore::HdFolderBuilder::copy))
                .WillOnce(Return(builderFor(static_cast<std::uint64_t>(c.expected))));
        else
            EXPECT_CALL(*core, makeHdFolderBuilder(_, _, _, _)).Times(0);
        type(control("userMapID"), c.typed);
        click(button("downloadButton"));
        if (c.expected > 0)
        {
            ASSERT_TRUE(waitFor([&] { return outputHas("Copying complete"); }));
            // The final line can show before the build has ended. Without this second wait the
            // next case's click could be answered with "Build is already running!".
            ASSERT_TRUE(waitFor([&] { return !screen->isBuilding(); }));
        }
        else
            EXPECT_EQ(output(), "Map-ID must be more than 0!");
        // Checks this case's expectation while its trace is in scope and drops it, so each case is
        // judged by its own calls.
        testing::Mock::VerifyAndClearExpectations(core.get());
    }
    // The source folder holds no files in this test, yet a completed build still leaves its
    // checksum file.
    EXPECT_TRUE(fs::exists(destination / "checksum.config"));
}

TEST_F(HDDBuilder, OpenedWithMapIdZeroGoIsUsableAndRefusesIt)
{
    open();
    EXPECT_EQ(valueOf(control("userMapID")), "0");
    EXPECT_TRUE(button("downloadButton")->isEnabled()); // the layout's state until a folder is chosen
    EXPECT_EQ(button("downloadButton")->getLabel()->Orvane::SVGClass::properties["value"].toString(), "GO");
    click(button("downloadButton"));
    EXPECT_EQ(output(), "Map-ID must be more than 0!");

    // Without an id at opening, setMapId fills the field later; the value again needs more than 32
    // bits.
    open(std::nullopt);
    screen->setMapId(5000000000ull);
    EXPECT_EQ(valueOf(control("userMapID")), "5000000000");
}

TEST_F(HDDBuilder, TheMapIdFieldAndTheModeToggleShowTheirCaptions)
{
    open();
    const std::pair<const char*, const char*> captions[] = {
        { "mapIdLabel", "Map ID" },
        { "copyRenameLabel", "Copy files (off: rename files on the destination)" },
    };
    for (const auto& [id, caption] : captions)
    {
        auto* label = dynamic_cast<juce::Label*>(control(id));
        ASSERT_NE(label, nullptr) << id;
        EXPECT_EQ(label->getText(), juce::String(caption)) << id; // what is drawn, not only the stored value
    }
}

TEST_F(HDDBuilder, RenameModeNeedsOnlyTheDestinationAndDimsTheSource)
{
    open();
    auto* go = button("downloadButton");
    auto* sourceSelector = button("sourceSelector");

    // Sets the mode explicitly, so the test does not depend on the toggle's initial value.
    setCopyMode(true);
    choose("destSelector", destination);
    EXPECT_FALSE(go->isEnabled()) << "copy mode needs both folders";
    EXPECT_TRUE(sourceSelector->isEnabled());
    EXPECT_FLOAT_EQ(sourceSelector->getAlpha(), 1.0f);

    // Only the mode changes here: the same single destination that was not enough for copying now
    // enables GO.
    setCopyMode(false);
    EXPECT_TRUE(go->isEnabled());
    EXPECT_FALSE(sourceSelector->isEnabled());
    // 0.25 * 255 is 63.75, and the neighbouring steps are 63/255 = 0.247 and 64/255 = 0.251; the
    // tolerance admits both.
    EXPECT_NEAR(sourceSelector->getAlpha(), 0.25f, 0.01f); // alpha is kept in 8 bits

    setCopyMode(true);
    choose("sourceSelector", source);
    EXPECT_TRUE(go->isEnabled());
    // A path that does not exist counts as no destination, even with a valid source chosen.
    choose("destSelector", tmp.path() / "missing");
    EXPECT_FALSE(go->isEnabled());
    // The label shows just the last part of the path, and an empty choice brings the prompt back.
    EXPECT_EQ(sourceSelector->getLabel()->Orvane::SVGClass::properties["value"].toString(), "master");
    choose("sourceSelector", {});
    EXPECT_EQ(sourceSelector->getLabel()->Orvane::SVGClass::properties["value"].toString(),
              "Click here to select location");
}

TEST_F(HDDBuilder, ARefusedBuilderIsReportedAndGoStaysUsable)
{
    open();
    // The lambda needs its return type spelled out, because a body that only throws would be
    // deduced as void. The click reports the exception directly, so the checks below need no wait.
    EXPECT_CALL(*core, makeHdFolderBuilder(_, _, _, _))
        .WillOnce(
            [](auto&&...) -> std::shared_ptr<qwcore::HdFolderBuilder> { throw std::logic_error("Access denied"); });
    type(control("userMapID"), "44");
    click(button("downloadButton"));
    EXPECT_EQ(output(), "Access denied");
    EXPECT_FALSE(screen->isBuilding());
    EXPECT_TRUE(button("downloadButton")->isEnabled());
}

TEST_F(HDDBuilder, ARunningBuildRefusesASecondStartAndCancelStopsItWithTheScreenOpen)
{
    // The pipe must be in the source folder before GO, so that the build finds it and stalls
    // there.
    makeBlockingPart();
    open();
    choose("sourceSelector", source);
    choose("destSelector", destination);
    // WillOnce also guards the second click: if it reached the core, the extra call would fail the
    // test.
    EXPECT_CALL(*core, makeHdFolderBuilder(77u, _, _, _)).WillOnce(Return(builderFor(77)));
    type(control("userMapID"), "77");
    click(button("downloadButton"));
    ASSERT_TRUE(waitFor([&] { return outputHas("Copying "); }));
    ASSERT_TRUE(screen->isBuilding());

    click(button("downloadButton"));
    EXPECT_EQ(output(), "Build is already running!");

    // Cancel comes before the feed. In the other order the only part could finish copying and the
    // build could complete before the cancel arrived.
    click(button("cancelButton"));
    feedBlockingPart();
    ASSERT_TRUE(waitFor([&] { return !screen->isBuilding() && outputHas("Cancelled"); }));
    EXPECT_EQ(cancels, 0) << "a cancel during a build leaves the screen open";
    EXPECT_FALSE(fs::exists(destination / "checksum.config"));

    // The same button has a second meaning once the build has ended: the handler set in open now
    // runs and counts one.
    click(button("cancelButton"));
    EXPECT_EQ(cancels, 1) << "with nothing running, cancel asks the presenter to close the screen";
}

TEST_F(HDDBuilder, ProgressFillsTheBar)
{
    // Four parts give the bar several steps; each file holds its own name as content.
    for (const auto* name : { "a.part", "b.part", "c.part", "d.part" })
        std::ofstream(source / name) << name;
    open();
    choose("sourceSelector", source);
    choose("destSelector", destination);
    EXPECT_CALL(*core, makeHdFolderBuilder(9u, _, _, _)).WillOnce(Return(builderFor(9)));
    type(control("userMapID"), "9");
    click(button("downloadButton"));
    ASSERT_TRUE(waitFor([&] { return outputHas("Copying complete"); }));
    auto* bar = find<Orvane::SVGClass>(screen->getView(), "ProgressBar");
    ASSERT_NE(bar, nullptr);
    // The bar is waited for separately, as it may reach 1.0 after the final output line.
    EXPECT_TRUE(waitFor([&] { return static_cast<double>(bar->Orvane::SVGClass::properties["value"]) == 1.0; }));
    // Copied parts carry the map id as a prefix: a.part with id 9 becomes 9-a.part.
    EXPECT_TRUE(fs::exists(destination / "9-a.part"));
}

TEST_F(HDDBuilder, DestroyingTheScreenMidBuildStopsTheBuildPromptlyAndPostsNothingLater)
{
    makeBlockingPart();
    open();
    choose("sourceSelector", source);
    choose("destSelector", destination);
    // The test keeps its own reference, so the builder object outlives the screen that used it.
    auto builder = builderFor(5);
    EXPECT_CALL(*core, makeHdFolderBuilder(5u, _, _, _)).WillOnce(Return(builder));
    type(control("userMapID"), "5");
    click(button("downloadButton"));
    ASSERT_TRUE(waitFor([&] { return outputHas("Copying "); }));

    // The copy in flight ends when its part is fed; the destructor must not wait for more than that.
    std::thread feeder([this] {
        // Gives the reset on the main thread time to start and request the cancel before the part
        // is fed. The feeding needs its own thread because the main one is held in the destructor.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        feedBlockingPart();
    });
    const auto started = std::chrono::steady_clock::now();
    screen.reset();
    const auto took = std::chrono::steady_clock::now() - started;
    feeder.join();
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_FALSE(fs::exists(destination / "checksum.config")) << "the build was cancelled, not completed";

    // Lines the build posted before the end are still queued: delivering them must not reach the gone screen
    // (the sanitiser runs catch a use after free here).
    Orvane::Testing::runMessageLoopFor(200);
}

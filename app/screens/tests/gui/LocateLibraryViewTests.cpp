/*
 * Drives LocateLibraryViewController through its own widgets, with a mocked core and real
 * temporary folders, so that what the user reads and what happens on disk are checked together. A
 * test registers content folders in the properties file, opens the screen in locate or move mode,
 * sets the picked folder, presses the action button and reads the alert. Expectations on the core
 * have to be in place before the press, since the press starts the work. Locating passes the
 * picked folder on as it is; moving carries the library folder over and informs the core when that
 * worked. A refused move must leave the source as it was.
 */
#include "app/screens/LocateLibraryViewController.h"

#include "app/screens/tests/gui/ScreenContext.h"
#include "app/shell/tests/support/ProductRecords.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGLabel.h"
#include "qwcore/core/Md5Checksum.h"
#include "qwcore/library/SettingsFolder.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>

using testing::_;
using testing::NiceMock;
using testing::Return;

namespace
{
namespace fs = std::filesystem;
using Path = QuarrowInterface::Path;
using testsupport::TempFolder;
using testsupport::writeFile;

// Compares the full path as plain text, so the folder has to arrive spelled as expected, not
// merely lead to the same place.
MATCHER_P(PathIs, text, "") { return arg.getFullPathName() == juce::String(text); }

// Every file under the folder with its MD5, by relative path.
std::map<std::string, std::string> digests(const fs::path& folder)
{
    // Keys are relative to the folder, so two trees in different places compare equal when their
    // files do. Folders and pipes get no entry, so a test that cares about those has to check them
    // separately. The iterator throws when the folder does not exist.
    std::map<std::string, std::string> result;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
        {
            qwcore::Md5Checksum digest;
            result[entry.path().lexically_relative(folder).string()] =
                digest.updateFromFile(juce::File(entry.path().string())).getHex();
        }
    return result;
}

// Holds one library named "Strings" whose folder is "Lib", a mocked core and the screen under
// test. The constructor opens no screen, so a test can still change the library or the disk before
// it calls open.
class LocateScreen : public testing::Test
{
protected:
    LocateScreen()
    {
        // This stub must exist before a screen asks for the default folder; it points to a
        // temporary folder, which keeps the test away from real content.
        ON_CALL(*core, getDefaultContentPath()).WillByDefault(Return(Path(content.path().string())));
        context = ScreenTesting::makeContext(core);
        lib = testsupport::makeLibrary({ .versionId = 5, .installed = true, .title = "Strings" });
        // The folder name and the settings key are separate: "Lib" is the name looked for on disk
        // and shown to the user, "strings_key" is the entry registerFolders writes in the
        // properties file.
        lib.installation_folder = "Lib";
        lib.orvane_settings_key = "strings_key";
    }

    // The properties file with the library's folders by content type.
    void registerFolders(const std::map<std::string, std::vector<fs::path>>& folders)
    {
        // Builds { "strings_key": { "presets": [ "<path>" ] } }, with one list for each content
        // type. An empty map still writes the key, with an empty object under it, which is the
        // "nothing registered" case.
        auto json = juce::DynamicObject::Ptr(new juce::DynamicObject());
        for (const auto& [type, paths] : folders)
        {
            juce::Array<juce::var> list;
            for (const auto& path : paths)
                list.add(juce::String(path.string()));
            json->setProperty(juce::Identifier(type), list);
        }
        auto root = juce::DynamicObject::Ptr(new juce::DynamicObject());
        root->setProperty(lib.orvane_settings_key, juce::var(json.get()));
        // The whole file is replaced, so folders registered by an earlier case do not linger. A
        // failed ASSERT here leaves this helper only; the test goes on.
        const auto file = qwcore::getPropertiesFile();
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText(juce::JSON::toString(juce::var(root.get()))));
    }

    void open(int mode)
    {
        // Each call builds a new controller in place of the old one, so anything set on the screen
        // itself, such as inspectVolume, has to be set again after open.
        screen = std::make_unique<LocateLibraryViewController>(*context, lib, mode);
        screen->setCancelHandler([this] { ++cancels; });
    }
    template <typename Widget = Orvane::SVGClass>
    Widget* control(const char* id) const
    {
        // Gives null both for an unknown id and for a widget of another type. The helpers below
        // use the result directly, so the id must exist in the view.
        return dynamic_cast<Widget*>(screen->getView()->findChildWithID(id));
    }
    juce::String text(const char* id, const char* name = "value") const
    {
        return control(id)->properties[juce::Identifier(name)].toString();
    }
    void choose(const fs::path& folder)
    {
        // Setting the property takes the place of the folder picker. The path need not exist, and
        // an empty string stands for a cleared choice.
        control("locationSelector")->setProperty("selectedFilePath", juce::String(folder.string()));
    }
    void press() { ScreenTesting::click(control<juce::Component>("downloadButton")); }
    juce::String alertText(const char* id) const
    {
        // The alert is a child dialogue of the screen. Without one the result is "(no alert)",
        // while a dialogue lacking the label gives an empty string, so a failed comparison shows
        // which of the two happened.
        auto* dialogue = screen->getChildDialogue();
        if (dialogue == nullptr)
            return "(no alert)";
        auto* control = dynamic_cast<Orvane::SVGClass*>(dialogue->getView()->findChildWithID(id));
        return control != nullptr ? control->properties["value"].toString() : juce::String();
    }
    // Needs an open alert: the dialogue pointer is used without a check.
    void okay() { ScreenTesting::click(screen->getChildDialogue()->getView()->findChildWithID("ActionButton")); }

    // The source and the target of a move are separate folders, so a test can look at either side
    // alone.
    TempFolder content, src, dst;
    std::shared_ptr<NiceMock<MockQuarrowInterface>> core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    std::unique_ptr<ShellTesting::MockContext> context;
    qwcore::OwnedLibrary lib;
    // Declared after the context and the library, so it is destroyed before them; the controller
    // was built from both.
    std::unique_ptr<LocateLibraryViewController> screen;
    // Counts calls of the cancel handler, which is how the screen asks to be closed.
    int cancels = 0;
};
} // namespace

TEST_F(LocateScreen, LocateHandsTheChosenFolderToTheCoreUnchanged)
{
    // Locate mode touches no files, so this test uses a path that it never creates.
    open(LocateLibraryViewController::locateMode);
    EXPECT_EQ(text("titleLabel"), "Strings");
    EXPECT_EQ(text("downloadButton", "label"), "LOCATE");
    EXPECT_EQ(text("subtitleLabel"), "Please select the location of your \"Lib\" folder.");

    // The path arrives without a further "Lib" added, unlike in move mode, where picking dst gives
    // dst/Lib.
    EXPECT_CALL(*core, relocateLibrary(_, PathIs("/x/Lib")));
    choose("/x/Lib");
    EXPECT_EQ(text("locationLabel"), "Files will be located in: /x/Lib");
    press();
    // The button keeps its progress text while the alert is up.
    EXPECT_EQ(text("downloadButton", "label"), "MOVING...");
    EXPECT_EQ(alertText("TitleLabel"), "The library was relocated successfully.");
    EXPECT_TRUE(alertText("SubTitleLabel").contains("The library was relocated successfully."))
        << alertText("SubTitleLabel");
    okay();
    // Confirming the alert closes the screen through the cancel handler. The test waits for it,
    // since the call may come after the click has returned.
    EXPECT_TRUE(ScreenTesting::waitFor([&] { return cancels == 1; }));
}

TEST_F(LocateScreen, ARefusedRelocationShowsTheCoresText)
{
    open(LocateLibraryViewController::locateMode);
    // The exception from the core must not escape from the press; its text ends up in the
    // subtitle, under a fixed title.
    EXPECT_CALL(*core, relocateLibrary(_, _)).WillOnce(testing::Throw(std::runtime_error("LibraryRelocate: refused")));
    choose("/x/Lib");
    press();
    EXPECT_EQ(alertText("TitleLabel"), "Product relocation was unsuccessful.");
    EXPECT_TRUE(alertText("SubTitleLabel").contains("LibraryRelocate: refused"));
}

TEST_F(LocateScreen, AnEmptyPickDisablesTheAction)
{
    open(LocateLibraryViewController::moveMode);
    // This folder is not created here, so the button depends on a path being chosen and not on the
    // folder being there.
    choose(src / "x");
    EXPECT_TRUE(control<juce::Component>("downloadButton")->isEnabled());
    // Clearing the path after a valid choice must bring back both the prompt and the disabled
    // button, not only show them on a new screen.
    control("locationSelector")->setProperty("selectedFilePath", juce::String());
    EXPECT_EQ(
        control<Orvane::SVGButton>("locationSelector")->getLabel()->Orvane::SVGClass::properties["value"].toString(),
        "Click here to select location");
    EXPECT_FALSE(control<juce::Component>("downloadButton")->isEnabled());
}

TEST_F(LocateScreen, MoveCarriesTheLibraryFolderAndRefusesWhatWouldLoseOrMisplaceIt)
{
    // One move attempt: what the properties file lists, what the user picks, and what else is put
    // on disk just before.
    struct Case
    {
        const char* name;
        std::map<std::string, std::vector<fs::path>> registered;
        fs::path chosen;
        std::function<void()> prepare;
        juce::String error; // empty: moved
    };
    const auto presets = src / "Lib/Presets";
    // The first two cases both end in dst/Lib: the name is appended to dst, but not to a folder
    // that already bears it. By the same rule picking src/Lib means the source itself. Picking
    // src/Lib/Presets would put the library below its own folder. For Other/Presets no parent is
    // named "Lib", so there is no library folder to move.
    const Case cases[] = {
        { "one folder", { { "presets", { presets } } }, dst.path(), [] {}, {} },
        { "chosen folder already named like the library", { { "presets", { presets } } }, dst / "Lib", [] {}, {} },
        { "already there",
          { { "presets", { presets } } },
          dst.path(),
          [&] { fs::create_directories(dst / "Lib"); },
          "Product already exists in this location" },
        { "nothing registered", {}, dst.path(), [] {}, "No paths found in properties file for selected product." },
        { "no library folder above",
          { { "presets", { src / "Other/Presets" } } },
          dst.path(),
          [&] { writeFile(src / "Other/Presets/p.preset", "p"); },
          "Product could not be found" },
        { "into a folder inside itself",
          { { "presets", { presets } } },
          src / "Lib/Presets",
          [] {},
          "The library cannot be moved into its own folder." },
        { "onto itself",
          { { "presets", { presets } } },
          src / "Lib",
          [] {},
          "The library cannot be moved into its own folder." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The temporary folders live as long as the test, so each case first removes what the one
        // before it moved or prepared.
        fs::remove_all(src.path() / "Lib");
        fs::remove_all(src.path() / "Other");
        fs::remove_all(dst.path() / "Lib");
        writeFile(src / "Lib/Presets/a.preset", "a");
        writeFile(src / "Lib/Presets/deep/b.preset", "b");
        c.prepare();
        registerFolders(c.registered);
        // Taken after prepare, because prepare may itself write into the source, as the "Other"
        // case does.
        const auto before = digests(src.path());

        open(LocateLibraryViewController::moveMode);
        EXPECT_EQ(text("downloadButton", "label"), "MOVE");
        choose(c.chosen);
        // The label repeats the picked folder as it is; the "Lib" that may be appended for the
        // move is not shown.
        EXPECT_EQ(text("locationLabel"), "Files will be moved to: " + juce::String(c.chosen.string()));
        // Checks the expectation of the case before and clears it, so that cases do not answer for
        // each other. The stubs set with ON_CALL stay.
        testing::Mock::VerifyAndClearExpectations(core.get());
        // Times(0) forbids more than this one path: once a method has an expectation, a call that
        // matches none fails even on a NiceMock.
        EXPECT_CALL(*core, relocateLibrary(_, PathIs((dst / "Lib").string()))).Times(c.error.isEmpty() ? 1 : 0);
        press();

        if (c.error.isEmpty())
        {
            EXPECT_EQ(alertText("TitleLabel"), "The library was moved successfully.");
            EXPECT_EQ(testsupport::readFile(dst / "Lib/Presets/a.preset"), "a");
            EXPECT_EQ(testsupport::readFile(dst / "Lib/Presets/deep/b.preset"), "b");
            // The library folder itself must be gone, not just emptied.
            EXPECT_FALSE(fs::exists(src / "Lib"));
        }
        else
        {
            EXPECT_EQ(alertText("TitleLabel"), "Product content move failed");
            EXPECT_TRUE(alertText("SubTitleLabel").contains(c.error)) << alertText("SubTitleLabel");
            EXPECT_EQ(digests(src.path()), before) << "the source is untouched";
        }
        screen.reset();
    }
}

// Samples, patches and presets in two library folders, one of them reached twice: each folder moves once and
// they end up together.
TEST_F(LocateScreen, MoveGathersEveryContentTypeFromSeveralLibraryFolders)
{
    // A second root, so that two different folders named "Lib" exist at once.
    TempFolder other;
    writeFile(src / "Lib/Samples/s.wav", "s");
    writeFile(src / "Lib/Patches/p.patch", "p");
    writeFile(other / "Lib/Presets/r.preset", "r");
    // Three registered paths lead up to two folders, src/Lib and other/Lib, and both are merged
    // into dst/Lib. The core is told once, after the merge, and not once for each folder.
    registerFolders({ { "samples", { src / "Lib/Samples" } },
                      { "patches", { src / "Lib/Patches" } },
                      { "presets", { other / "Lib/Presets" } } });
    open(LocateLibraryViewController::moveMode);
    EXPECT_CALL(*core, relocateLibrary(_, PathIs((dst / "Lib").string())));
    choose(dst.path());
    press();
    EXPECT_EQ(alertText("TitleLabel"), "The library was moved successfully.") << alertText("SubTitleLabel");
    EXPECT_EQ(testsupport::readFile(dst / "Lib/Samples/s.wav"), "s");
    EXPECT_EQ(testsupport::readFile(dst / "Lib/Patches/p.patch"), "p");
    EXPECT_EQ(testsupport::readFile(dst / "Lib/Presets/r.preset"), "r");
    EXPECT_FALSE(fs::exists(src / "Lib"));
    EXPECT_FALSE(fs::exists(other / "Lib"));
}

// Two library folders merged into one: a file whose place is already taken, in the target or by the other
// folder, stops the move before anything moves, so no copy of it is lost.
TEST_F(LocateScreen, MoveOfSeveralFoldersWithAFileOfTheSameNameMovesNothing)
{
    // The second temporary folder is new for every case, so prepare gets it as an argument instead
    // of capturing it.
    struct Case
    {
        const char* name;
        std::function<void(const fs::path& other)> prepare;
        juce::String error;
    };
    // With two source folders the error names the clashing entry, whereas a single source is
    // refused as soon as dst/Lib exists. In the second case only Presets is registered for the
    // other folder, yet its Samples/s.wav counts, because the whole library folder is moved. In
    // the third a plain file stands where the folder Samples has to go.
    const Case cases[] = {
        { "the target holds it", [&](const fs::path&) { writeFile(dst / "Lib/Samples/s.wav", "older"); },
          "\"" + juce::String((dst / "Lib/Samples/s.wav").string()) + "\" already exists. Nothing was moved." },
        { "both folders hold it", [&](const fs::path& other) { writeFile(other / "Lib/Samples/s.wav", "other"); },
          "More than one content folder holds \"Samples/s.wav\". Nothing was moved." },
        { "a file where a folder goes", [&](const fs::path&) { writeFile(dst / "Lib/Samples", "a file"); },
          "\"" + juce::String((dst / "Lib/Samples").string()) + "\" already exists. Nothing was moved." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder other;
        fs::remove_all(src.path() / "Lib");
        fs::remove_all(dst.path() / "Lib");
        writeFile(src / "Lib/Samples/s.wav", "newer");
        writeFile(src / "Lib/Samples/t.wav", "t");
        writeFile(other / "Lib/Presets/r.preset", "r");
        c.prepare(other.path());
        registerFolders({ { "samples", { src / "Lib/Samples" } }, { "presets", { other / "Lib/Presets" } } });
        // All three places are recorded after prepare, since a clash must change neither source
        // nor the target.
        const auto sourceBefore = digests(src.path());
        const auto otherBefore = digests(other.path());
        const auto targetBefore = digests(dst.path());

        open(LocateLibraryViewController::moveMode);
        testing::Mock::VerifyAndClearExpectations(core.get());
        EXPECT_CALL(*core, relocateLibrary(_, _)).Times(0);
        choose(dst.path());
        press();
        EXPECT_EQ(alertText("TitleLabel"), "Product content move failed");
        // The subtitle is markup: its quotes are escaped.
        EXPECT_TRUE(alertText("SubTitleLabel").contains(c.error.replace("\"", "&quot;"))) << alertText("SubTitleLabel");
        // The file t.wav clashes with nothing, but it has to stay as well: the clash is found
        // before the first file is moved.
        EXPECT_EQ(digests(src.path()), sourceBefore);
        EXPECT_EQ(digests(other.path()), otherBefore);
        EXPECT_EQ(digests(dst.path()), targetBefore);
        screen.reset();
    }
}

TEST_F(LocateScreen, ALibraryFolderNameThatIsNotOnePlainNameMovesNothing)
{
    // Joined to the target, this name would lead out of the picked folder, to a "Lib" beside it.
    // The source below does exist, so the refusal comes from the name and not from missing
    // content.
    lib.installation_folder = "../Lib";
    writeFile(src / "Lib/Presets/a.preset", "a");
    registerFolders({ { "presets", { src / "Lib/Presets" } } });
    open(LocateLibraryViewController::moveMode);
    EXPECT_CALL(*core, relocateLibrary(_, _)).Times(0);
    choose(dst.path());
    press();
    EXPECT_EQ(alertText("TitleLabel"), "Product content move failed");
    EXPECT_TRUE(alertText("SubTitleLabel").contains("cannot be used as a folder name"));
    EXPECT_TRUE(fs::exists(src / "Lib/Presets/a.preset"));
    EXPECT_TRUE(fs::is_empty(dst.path()));
}

namespace
{
// A folder on another file system than the temporary folder.
std::optional<fs::path> otherDevice()
{
    // Different device numbers mean different file systems, between which a plain rename fails. An
    // unwritable /dev/shm, or one on the same device, gives no folder, and the callers then skip
    // their test.
    struct stat tmp = {}, shm = {};
    if (::stat(fs::temp_directory_path().c_str(), &tmp) != 0 || ::stat("/dev/shm", &shm) != 0
        || tmp.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0)
        return std::nullopt;
    return fs::path("/dev/shm");
}
} // namespace

TEST_F(LocateScreen, MoveToAnotherDriveChecksItsFreeSpace)
{
    const auto shm = otherDevice();
    if (!shm)
        GTEST_SKIP() << "/dev/shm is not a file system of its own here";
    // The source lies on the other file system and dst in the temporary folder, so this move has
    // to copy.
    TempFolder source(*shm);
    writeFile(source / "Lib/Samples/big.wav", std::string(3000, 'x'));
    registerFolders({ { "samples", { source / "Lib/Samples" } } });

    // The refused size comes first because it leaves the source in place for the second round;
    // after a successful move there would be nothing left to carry.
    for (const std::uint64_t free : { std::uint64_t(100), std::uint64_t(1) << 40 })
    {
        SCOPED_TRACE(free);
        open(LocateLibraryViewController::moveMode);
        // Replaces the real look at the drive, so the test decides how much space is free. It
        // belongs to the new screen and therefore follows open.
        screen->inspectVolume = [free](const fs::path&, int&) {
            return std::optional<qwcore::Tasks::VolumeFacts>(qwcore::Tasks::VolumeFacts{ free * 2, free, "ext4" });
        };
        // The file has 3000 bytes: 100 free bytes are too few, 2 to the power of 40 are plenty.
        const bool fits = free > 3000;
        EXPECT_CALL(*core, relocateLibrary(_, _)).Times(fits ? 1 : 0);
        choose(dst.path());
        press();
        if (fits)
            EXPECT_EQ(alertText("TitleLabel"), "The library was moved successfully.");
        else
        {
            // The need is given in units of 1024 * 1024 * 1024 bytes: 3000 divided by that is
            // about 0.00000279, printed with an exponent. Hence only the leading digits and the
            // unit are compared.
            EXPECT_TRUE(alertText("SubTitleLabel").contains("Not enough space on chosen drive. Space Required 2.79"))
                << alertText("SubTitleLabel");
            EXPECT_TRUE(alertText("SubTitleLabel").contains("GB"));
            EXPECT_TRUE(fs::exists(source / "Lib/Samples/big.wav"));
        }
        testing::Mock::VerifyAndClearExpectations(core.get());
    }
}

TEST_F(LocateScreen, MoveOnTheSameDriveSkipsTheSpaceCheck)
{
    writeFile(src / "Lib/Samples/big.wav", std::string(3000, 'x'));
    registerFolders({ { "samples", { src / "Lib/Samples" } } });
    open(LocateLibraryViewController::moveMode);
    // Reports no free space at all, and the move still has to succeed: within one file system the
    // files change their place without a second copy.
    screen->inspectVolume = [](const fs::path&, int&) {
        return std::optional<qwcore::Tasks::VolumeFacts>(qwcore::Tasks::VolumeFacts{ 10, 0, "ext4" });
    };
    EXPECT_CALL(*core, relocateLibrary(_, _));
    choose(dst.path());
    press();
    EXPECT_EQ(alertText("TitleLabel"), "The library was moved successfully.");
}

TEST_F(LocateScreen, MoveAcrossFileSystemsCarriesTheWholeTreeOrNothing)
{
    const auto shm = otherDevice();
    if (!shm)
        GTEST_SKIP() << "/dev/shm is not a file system of its own here";
    TempFolder source(*shm);
    writeFile(source / "Lib/Presets/a.preset", "a");
    writeFile(source / "Lib/Presets/deep/b.preset", std::string(200000, 'b'));
    writeFile(source / "Lib/Samples/c.wav", std::string(70000, 'c'));
    // Only Presets is registered, but Samples has to arrive too, since the move takes the whole
    // library folder.
    registerFolders({ { "presets", { source / "Lib/Presets" } } });
    // Taken from "Lib" itself, so the keys match those of dst/Lib after the move.
    const auto before = digests(source / "Lib");

    open(LocateLibraryViewController::moveMode);
    EXPECT_CALL(*core, relocateLibrary(_, PathIs((dst / "Lib").string())));
    choose(dst.path());
    press();
    EXPECT_EQ(alertText("TitleLabel"), "The library was moved successfully.") << alertText("SubTitleLabel");
    EXPECT_EQ(digests(dst / "Lib"), before);
    EXPECT_FALSE(fs::exists(source / "Lib"));
    // Clears the expected call of the first half before the second half forbids it.
    testing::Mock::VerifyAndClearExpectations(core.get());

    // A pipe cannot be copied to another file system: the copy stops part way.
    fs::remove_all(dst / "Lib");
    // The first move took the source away, so it is built again, this time with a pipe among the
    // files.
    writeFile(source / "Lib/Presets/a.preset", "a");
    writeFile(source / "Lib/Samples/c.wav", std::string(70000, 'c'));
    ASSERT_EQ(::mkfifo((source / "Lib/Presets/pipe").c_str(), 0600), 0);
    // The pipe has no digest, which is why it is checked by itself further down.
    const auto second = digests(source / "Lib");
    open(LocateLibraryViewController::moveMode);
    EXPECT_CALL(*core, relocateLibrary(_, _)).Times(0);
    choose(dst.path());
    press();
    EXPECT_TRUE(alertText("SubTitleLabel").contains("Failed to move.")) << alertText("SubTitleLabel");
    EXPECT_EQ(digests(source / "Lib"), second);
    EXPECT_TRUE(fs::is_fifo(source / "Lib/Presets/pipe"));
    // What was already copied has to be removed again, or the next try would find a library in the
    // target. The originals stay until the copy is complete.
    EXPECT_FALSE(fs::exists(dst / "Lib"));
}

/*
 * Drives the four install screens and their common base against a mocked core: a test builds a
 * screen, finds controls by component ID, sets properties or clicks, and reads texts back from the
 * view. A press on the action button goes through the folder assessment, setInstallLocation and
 * startDownload to the completion handler. The fixture keeps the setInstallLocation callbacks, so
 * a test decides when each reply arrives and what it says. Replies come from another thread, so
 * their effects are awaited with the message loop running, and expectations on the core are set
 * before the step that triggers the call.
 */
#include "app/screens/BasicInstaller.h"
#include "app/screens/MultiInstallerViewController.h"
#include "app/screens/SingleInstallerViewController.h"
#include "app/screens/UpdateLibraryViewController.h"
#include "app/screens/tests/gui/ScreenContext.h"

#include "app/shell/AlertDialogue.h"
#include "app/shell/ErrorDialogue.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGCachedFlexBox.h"
#include "orvane/widgets/SVGDynamicGenre.h"
#include "orvane/widgets/SVGLabel.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

using ScreenTesting::click;
using ScreenTesting::waitFor;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using Path = VACore::Filesystem::Path;
using Response = qwcore::Tasks::AssessInstallLocationResponse;

namespace
{
// Depth-first search that tests a component before its children and returns the first match. The
// comparison is case-sensitive, which matters because one view holds both a DownloadButton and a
// downloadButton.
juce::Component* findIn(juce::Component* parent, const juce::String& id)
{
    if (parent == nullptr)
        return nullptr;
    if (parent->getComponentID() == id)
        return parent;
    for (auto* child : parent->getChildren())
        if (auto* found = findIn(child, id))
            return found;
    return nullptr;
}

// A control anywhere in the view (the delivery-media screen keeps its controls in an inner document).
template <typename Widget>
Widget& find(juce::Component* view, const juce::String& id)
{
    // A dynamic_cast of null gives null, so an absent control and one of another class end in the
    // same exception. Throwing fails the running test with the control's name, and it works in a
    // function that returns a reference, where the ASSERT macros cannot be used.
    auto* widget = dynamic_cast<Widget*>(findIn(view, id));
    if (widget == nullptr)
        throw std::runtime_error(("no control " + id).toStdString());
    return *widget;
}

// Reads the property that was set on the control, not what is painted. Labels keep their text
// under "value", while the caption of an action button is under "label" and is read directly in
// the tests.
juce::String textOf(juce::Component* view, const juce::String& id, const char* key = "value")
{
    return find<Orvane::SVGClass>(view, id).properties[key].toString();
}

// The selector's text belongs to the label inside the button, not to the button itself. The
// qualified name is needed because juce::Component has a private member called properties too,
// which would make the plain name ambiguous in a widget derived from both classes.
juce::String selectorText(juce::Component* view)
{
    return find<Orvane::SVGButton>(view, "locationSelector")
        .getLabel()
        ->Orvane::SVGClass::properties["value"]
        .toString();
}

// The list's cell of that index (cells of a genre this build lacks are missing, so the n-th built one may be another).
juce::Component* cellAt(Orvane::SVGCachedFlexBox& list, int index)
{
    // A cell's component ID is its index in the cell data written as text, so index 4 is looked up
    // as "4". Callers check for null before they use the cell.
    for (int i = 0; i < list.getNumCellComponents(); ++i)
        if (list.getCellComponent(i)->getComponentID() == juce::String(index))
            return list.getCellComponent(i);
    return nullptr;
}

// Sets the property that carries a picked path, so no file chooser has to open. The screen reacts
// within the call: tests read the new texts and the button state straight afterwards, without
// running the message loop.
void choose(juce::Component* view, const juce::String& path)
{
    find<Orvane::SVGButton>(view, "locationSelector").setProperty("selectedFilePath", path);
}

// Derives the version id from the id, so 1 gives 101 and 3 gives 301, and a test can tell which of
// the two reached the core. The title doubles as the installation folder, hence paths ending in
// "/Lib". All libraries share one order and one order item unless a test changes that, and the
// title of the multiple-product screen depends on it.
qwcore::OwnedLibrary makeLibrary(std::uint64_t id, const juce::String& title, const juce::String& group = "G")
{
    qwcore::OwnedLibrary library;
    library.library_id = id;
    library.library_version_id = id * 100 + 1;
    library.title_without_version_number = title;
    library.installation_folder = title;
    library.display_group = group;
    library.order_id = 5150;
    library.order_item_id = 77;
    return library;
}

// The first field is the message to show and the second is 1 for accepted. Refusals in the tests
// pass their text with 0.
qwcore::SetInstallLocationResponse accepted() { return { "", 1 }; }

// The core's set-location replies, held back until the test releases them from a thread of its own.
struct HeldReplies
{
    // The two vectors run in step: the fixture pushes one entry to each per setInstallLocation
    // call, so locations[i] is the folder that replies[i] answers for.
    std::vector<std::function<void(qwcore::SetInstallLocationResponse)>> replies;
    std::vector<Path> locations;

    // The thread is joined, so the reply has been delivered when this returns, but what the screen
    // does next may still sit in the message loop; callers wait for that separately. Entries are
    // not removed, so indexes stay valid across releases, and at() throws for a call that was
    // never made.
    void release(size_t index, qwcore::SetInstallLocationResponse response)
    {
        std::thread([reply = replies.at(index), response] { reply(response); }).join();
    }
};

// Sets up a core without a content path, whose default folder is only a name under the temp
// folder. A screen built on these defaults therefore starts with a folder that does not exist and
// a disabled button, until a test chooses a folder or overrides getContentPath.
struct Installers : ::testing::Test
{
    Installers()
    {
        std::filesystem::create_directories(volumes);
        ON_CALL(*core, getContentPath()).WillByDefault(Return(std::optional<Path>()));
        ON_CALL(*core, getDefaultContentPath()).WillByDefault(Return(Path((temp / "Default").string())));
        // A default action rather than an expectation: tests count the calls through held.replies,
        // and the ones that must see no call at all add Times(0) themselves.
        ON_CALL(*core, setInstallLocation(_, _, _))
            .WillByDefault([this](const qwcore::OwnedLibrary&, const Path& location,
                                  std::function<void(qwcore::SetInstallLocationResponse)> reply) {
                held.locations.push_back(location);
                held.replies.push_back(std::move(reply));
            });
    }

    // Creates the folder, nested names such as "old/Strings" included, and returns its full path.
    // An existing folder is left as it is, so a second call with the same name can be used just to
    // get the path again.
    juce::String folder(const std::string& name)
    {
        std::filesystem::create_directories(temp / name);
        return juce::String((temp / name).string());
    }

    // The dialogue on show, of its class; null when none is presented.
    template <typename Dialogue>
    Dialogue* presented(QWInstallerBase& screen)
    {
        // Being the screen's child dialogue is not enough. The view must also have a parent
        // component, so a dialogue object that is still held after its view was taken away counts
        // as closed.
        auto* dialogue = dynamic_cast<Dialogue*>(screen.getChildDialogue());
        if (dialogue == nullptr || dialogue->getView()->getParentComponent() == nullptr)
            return nullptr;
        return dialogue;
    }

    // The order of these members matters, because each initialiser uses earlier ones: volumes
    // needs temp, driveRoots needs volumes, and context needs core. Destruction runs in reverse,
    // so the environment variable is restored before the temp folder goes.
    testsupport::TempFolder temp;
    std::filesystem::path volumes = temp / "volumes";
    // Points the search for drives at an empty folder of the test, so that the drives mounted on
    // the machine do not change the default location.
    testsupport::ScopedEnvironment driveRoots{ "VA_VOLUME_ROOTS", volumes.string() };
    std::shared_ptr<NiceMock<MockQuarrowInterface>> core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    std::unique_ptr<ShellTesting::MockContext> context = ScreenTesting::makeContext(core);
    HeldReplies held;
};
} // namespace

// The texts the install screens show, as the string table holds them.
TEST_F(Installers, TheStringTableHoldsTheScreensTexts)
{
    // The other tests spell these texts out with {{0}} filled in, for example "Please select a
    // location to install Lib", so a changed wording has to be changed there too.
    const std::vector<std::pair<const char*, const char*>> table = {
        { "LOCATION_VALID_COLOUR", "argb#ffffffff" },
        { "LOCATION_INVALID_COLOUR", "argb#ffff0000" },
        { "LOCATION_DOES_NOT_EXIST", "[DOES NOT EXIST]" },
        { "INSTALLER_ASSESSING_ERROR_TITLE", "Error Assessing Install Location" },
        { "INSTALLER_TRY_AGAIN_BUTTON_TITLE", "TRY AGAIN" },
        { "INSTALLER_USE_ANYWAY_BUTTON_TITLE", "USE ANYWAY" },
        { "OKAY_BUTTON_TITLE", "OKAY" },
        { "SINGLE_INSTALLER_PLEASE_SELECT_LOCATION", "Please select a location to install {{0}}" },
        { "SINGLE_INSTALLER_FILES_DESTINATION", "Files will be saved in: {{0}}" },
        { "INSTALL_BUTTON_TITLE", "INSTALL" },
        { "DOWNLOAD_BUTTON_TITLE", "DOWNLOAD" },
        { "MULTI_INSTALLER_ORDER_NUMBER", "Order #{{0}}" },
        { "MULTI_INSTALLER_INSTALL_TITLE", "Install" },
        { "MULTI_INSTALLER_PLEASE_SELECT_LOCATION", "Please select a location to install" },
        { "MULTI_INSTALLER_FILES_DESTINATION", "Files will be saved in: {{0}}" },
        { "UPDATE_INSTALLER_PLEASE_SELECT_LOCATION", "Please select the location of your \"{{0}}\" folder." },
        { "UPDATE_INSTALLER_FILES_DESTINATION", "Files will be updated in: {{0}}" },
        { "INSTALLER_SELECT_LOCATION", "Click here to select location" },
        { "UPDATE_BUTTON_TITLE", "UPDATE" },
    };
    for (const auto& [key, text] : table)
        EXPECT_EQ(context->strings.getString(key), juce::String(text)) << key;
}

// The same screen gives two answers, which shows that the drives are looked up on each call and
// not remembered from construction: first the content folder, then the drive folder as soon as it
// exists.
TEST_F(Installers, AMountedDriveOfTheMakersNameWinsOverTheContentFolder)
{
    const auto content = folder("content");
    ON_CALL(*core, getContentPath()).WillByDefault(Return(std::optional<Path>(Path(content))));
    BasicInstaller screen(*context, makeLibrary(1, "Lib"));
    EXPECT_EQ(screen.getDefaultLocation(false), content);

    std::filesystem::create_directories(volumes / "va drive ssd");
    EXPECT_EQ(screen.getDefaultLocation(false), juce::String((volumes / "va drive ssd").string()));
}

TEST_F(Installers, WithoutDriveOrContentFolderTheDefaultFolderIsOfferedAndMadeOnRequest)
{
    BasicInstaller screen(*context, makeLibrary(1, "Lib"));
    const auto expected = juce::String((temp / "Default").string());
    EXPECT_EQ(screen.getDefaultLocation(false), expected);
    // Has to be checked before the calls that pass true, since those create the folder.
    EXPECT_FALSE(std::filesystem::exists(temp / "Default"));

    // The two lookups treat a missing folder differently when nothing may be created:
    // getDefaultLocation still names it, while getDefaultLibraryLocation returns an empty path.
    EXPECT_TRUE(screen.getDefaultLibraryLocation("Lib", false).getFullPathName().isEmpty());
    EXPECT_EQ(screen.getDefaultLocation(true), expected);
    EXPECT_TRUE(std::filesystem::is_directory(temp / "Default"));

    EXPECT_EQ(screen.getDefaultLibraryLocation("Lib", true).getFullPathName(), expected + "/Lib");
    EXPECT_TRUE(std::filesystem::is_directory(temp / "Default" / "Lib"));
}

// A folder name from the store that would lead elsewhere is a missing folder: nothing is made for it.
TEST_F(Installers, AFolderNameThatLeadsElsewhereIsNeverCreated)
{
    BasicInstaller screen(*context, makeLibrary(1, "Lib"));
    // Joined to the default folder, "../escaped" would land beside it, "a/b" two levels below it,
    // ".." on its parent and "" on the folder itself. None of them names a direct subfolder. The
    // flag is true here, so it is the name alone that prevents the creation.
    for (const char* name : { "../escaped", "a/b", "..", "" })
    {
        EXPECT_TRUE(screen.getDefaultLibraryLocation(name, true).getFullPathName().isEmpty()) << name;
        EXPECT_FALSE(std::filesystem::exists(temp / "escaped")) << name;
        EXPECT_FALSE(std::filesystem::exists(temp / "Default" / "a")) << name;
    }
}

TEST_F(Installers, AFolderIsColouredByWhetherItExists)
{
    BasicInstaller screen(*context, makeLibrary(1, "Lib"));
    auto* selector = &find<Orvane::SVGButton>(screen.getView(), "locationSelector");
    auto* label = selector->getLabel();

    // The missing folder goes first so that the second half also proves the way back: the suffix
    // disappears and the colour returns from red to white. The function reports the result to its
    // caller as well as writing it to the label.
    EXPECT_FALSE(screen.showLocationValidity(selector, "/nonexistent/x"));
    EXPECT_EQ(label->Orvane::SVGClass::properties["value"].toString(), "/nonexistent/x [DOES NOT EXIST]");
    EXPECT_EQ(label->Orvane::SVGClass::properties["textColour"].toString(), "argb#ffff0000");

    const auto existing = folder("here");
    EXPECT_TRUE(screen.showLocationValidity(selector, existing));
    EXPECT_EQ(label->Orvane::SVGClass::properties["value"].toString(), existing);
    EXPECT_EQ(label->Orvane::SVGClass::properties["textColour"].toString(), "argb#ffffffff");
}

TEST_F(Installers, AnAcceptableFolderCallsBackAtOnceAndSilentProblemsNotAtAll)
{
    BasicInstaller screen(*context, makeLibrary(1, "Lib"));
    for (int code : { 0, 1, 2, 3, 7 })
    {
        // The third argument, false, makes the assessment silent: 0 calls back with true, and the
        // other codes give neither a call nor a dialogue. Each round adds a new expectation, and
        // gmock tries the newest first, so the used-up ones of earlier rounds do not get in the
        // way.
        EXPECT_CALL(*core, assessInstallLocation(_, _)).WillOnce(Return(Response(code, "message", "")));
        std::vector<bool> calls;
        screen.assessInstallLocation(makeLibrary(1, "Lib"), "/x", false, [&](bool ok) { calls.push_back(ok); });
        EXPECT_EQ(calls, code == 0 ? std::vector<bool>{ true } : std::vector<bool>{}) << code;
        EXPECT_EQ(screen.getChildDialogue(), nullptr) << code;
    }
}

TEST_F(Installers, AWarningOffersTryAgainAndUseAnyway)
{
    BasicInstaller screen(*context, makeLibrary(1, "Lib"));
    // Repeated rather than once, because TRY AGAIN asks the core for a new assessment.
    EXPECT_CALL(*core, assessInstallLocation(_, _))
        .WillRepeatedly(Return(Response(1, "There may not be enough space on the selected drive", "")));
    std::vector<bool> calls;
    screen.assessInstallLocation(makeLibrary(1, "Lib"), "/x", true, [&](bool ok) { calls.push_back(ok); });
    // The caller hears false as soon as the dialogue goes up, and USE ANYWAY later calls the same
    // callback again with true. A callback passed here must therefore cope with false followed by
    // true, and must not drop its state on the first false.
    EXPECT_EQ(calls, std::vector<bool>{ false });

    auto* dialogue = presented<ErrorDialogue>(screen);
    ASSERT_NE(dialogue, nullptr);
    auto* view = dialogue->getView();
    EXPECT_EQ(textOf(view, "TitleLabel"), "Error Assessing Install Location");
    EXPECT_TRUE(find<Orvane::SVGClass>(view, "SubTitleLabel")
                    .properties["value"]
                    .toString()
                    .contains("There may not be enough space on the selected drive"));
    EXPECT_EQ(find<Orvane::SVGClass>(view, "ActionButton1").properties["label"].toString(), "TRY AGAIN");
    EXPECT_EQ(find<Orvane::SVGClass>(view, "ActionButton2").properties["label"].toString(), "USE ANYWAY");
    EXPECT_TRUE(find<Orvane::SVGButton>(view, "ActionButton2").isVisible());

    // The folder still warns: the dialogue stays and nobody is called.
    click(&find<Orvane::SVGButton>(view, "ActionButton1"));
    EXPECT_EQ(calls, std::vector<bool>{ false });
    EXPECT_EQ(presented<ErrorDialogue>(screen), dialogue);

    // Overrides the warning, which still stands: the caller gets its true and the dialogue closes.
    click(&find<Orvane::SVGButton>(view, "ActionButton2"));
    EXPECT_EQ(calls, (std::vector<bool>{ false, true }));
    EXPECT_EQ(presented<ErrorDialogue>(screen), nullptr);
}

TEST_F(Installers, AnExFatDriveOffersOnlyUseAnywayAndAnErrorOnlyInforms)
{
    BasicInstaller screen(*context, makeLibrary(1, "Lib"));
    const std::string help = "https://help.example/formats";
    // Answers are given in order: the first assessment below gets code 3 and the second code 2.
    EXPECT_CALL(*core, assessInstallLocation(_, _))
        .WillOnce(Return(Response(3, "The selected drive is not formatted correctly", help)))
        .WillOnce(Return(Response(2, "First line\nSecond line", help)));
    std::vector<bool> calls;
    const auto record = [&](bool ok) { calls.push_back(ok); };

    screen.assessInstallLocation(makeLibrary(1, "Lib"), "/x", true, record);
    auto* exFat = presented<ErrorDialogue>(screen);
    ASSERT_NE(exFat, nullptr);
    // What the first button does depends on the code. For code 1 it is TRY AGAIN with USE ANYWAY
    // beside it; for code 3 USE ANYWAY moves into its place and the second button is hidden.
    EXPECT_EQ(find<Orvane::SVGClass>(exFat->getView(), "ActionButton1").properties["label"].toString(), "USE ANYWAY");
    EXPECT_FALSE(find<Orvane::SVGButton>(exFat->getView(), "ActionButton2").isVisible());
    click(&find<Orvane::SVGButton>(exFat->getView(), "ActionButton1"));
    EXPECT_EQ(calls, (std::vector<bool>{ false, true }));

    calls.clear();
    screen.assessInstallLocation(makeLibrary(1, "Lib"), "/x", true, record);
    auto* error = presented<AlertDialogue>(screen);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(find<Orvane::SVGClass>(error->getView(), "DynamicIcon").properties["icon"].toString(), "2");
    const auto subtitle = find<Orvane::SVGClass>(error->getView(), "SubTitleLabel").properties["value"].toString();
    // Each line links to the help page.
    EXPECT_TRUE(subtitle.contains("<a href=\"" + juce::String(help) + "\">First line</a>")) << subtitle;
    EXPECT_TRUE(subtitle.contains("<a href=\"" + juce::String(help) + "\">Second line</a>")) << subtitle;
    click(&find<Orvane::SVGButton>(error->getView(), "ActionButton"));
    EXPECT_EQ(presented<AlertDialogue>(screen), nullptr);
    // An error leaves no way to go on: the single false came when the alert was shown, and
    // dismissing it does not call back a second time.
    EXPECT_EQ(calls, std::vector<bool>{ false });
}

TEST_F(Installers, AnAcceptedLocationStartsOneDownload)
{
    const auto library = makeLibrary(1, "Lib");
    BasicInstaller screen(*context, library);
    choose(screen.getView(), folder("c"));
    EXPECT_CALL(*core, startDownload(_, qwcore::DownloadType::full)).Times(1);
    std::vector<bool> calls;
    // Called directly, so no assessment comes first. The folder chosen in the selector goes to the
    // core as it is, without the library's own folder name, and the download starts only after the
    // reply.
    screen.installLibrary(library, qwcore::DownloadType::full, [&](bool ok) { calls.push_back(ok); });
    ASSERT_EQ(held.replies.size(), 1u);
    EXPECT_EQ(held.locations[0].getFullPathName(), folder("c"));
    held.release(0, accepted());
    // The callback runs from the message loop, some time after release has returned, so it has to
    // be waited for.
    EXPECT_TRUE(waitFor([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, std::vector<bool>{ true });
}

// The caller hears of a refusal once the customer has dismissed the alert, so a presenter that closes the
// screen on it does not take the alert away unseen.
TEST_F(Installers, ARefusedLocationShowsTheCoresTextAndCallsBackAfterOkay)
{
    const auto library = makeLibrary(1, "Lib");
    BasicInstaller screen(*context, library);
    EXPECT_CALL(*core, startDownload(_, _)).Times(0);
    std::vector<bool> calls;
    screen.installLibrary(library, qwcore::DownloadType::full, [&](bool ok) { calls.push_back(ok); });
    const juce::String refusal = "You can only set install location before starting the download.";
    held.release(0, { refusal.toStdString(), 0 });

    ASSERT_TRUE(waitFor([&] { return presented<AlertDialogue>(screen) != nullptr; }));
    auto* alert = presented<AlertDialogue>(screen);
    EXPECT_EQ(textOf(alert->getView(), "TitleLabel"), refusal);
    EXPECT_TRUE(
        find<Orvane::SVGClass>(alert->getView(), "SubTitleLabel").properties["value"].toString().contains(refusal));
    // Gives a callback that came too early the time to arrive. Without running the loop, the check
    // that follows would pass even if one were already queued.
    Orvane::Testing::runMessageLoopFor(50);
    EXPECT_TRUE(calls.empty());

    click(&find<Orvane::SVGButton>(alert->getView(), "ActionButton"));
    EXPECT_TRUE(waitFor([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, std::vector<bool>{ false });
    EXPECT_EQ(presented<AlertDialogue>(screen), nullptr);
}

TEST_F(Installers, ADownloadThatCannotStartIsShownNotThrown)
{
    const auto library = makeLibrary(1, "Lib");
    BasicInstaller screen(*context, library);
    // The exception is thrown while the screen handles an accepted reply, where no caller could
    // catch it. It has to end like a refusal: an alert with the exception's text, then false once
    // OKAY is pressed.
    EXPECT_CALL(*core, startDownload(_, _)).WillOnce([](const qwcore::OwnedLibrary&, qwcore::DownloadType) {
        throw std::runtime_error("You must set install location before starting download");
    });
    std::vector<bool> calls;
    screen.installLibrary(library, qwcore::DownloadType::full, [&](bool ok) { calls.push_back(ok); });
    held.release(0, accepted());

    ASSERT_TRUE(waitFor([&] { return presented<AlertDialogue>(screen) != nullptr; }));
    auto* alert = presented<AlertDialogue>(screen);
    EXPECT_EQ(textOf(alert->getView(), "TitleLabel"), "You must set install location before starting download");
    click(&find<Orvane::SVGButton>(alert->getView(), "ActionButton"));
    EXPECT_TRUE(waitFor([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, std::vector<bool>{ false });
}

TEST_F(Installers, AReplyForAClosedScreenIsDropped)
{
    const auto library = makeLibrary(1, "Lib");
    auto screen = std::make_unique<BasicInstaller>(*context, library);
    EXPECT_CALL(*core, startDownload(_, _)).Times(0);
    bool called = false;
    screen->installLibrary(library, qwcore::DownloadType::full, [&](bool) { called = true; });
    // The core's callback lives on in held after the screen is gone, as it would in a core that is
    // slow to answer. The reply must not touch the destroyed screen, start the download or call
    // the caller, even after the message loop has run.
    screen.reset();
    held.release(0, accepted());
    Orvane::Testing::runMessageLoopFor(100);
    EXPECT_FALSE(called);
}

TEST_F(Installers, SingleInstallForALibraryAtWorkOnlyCancels)
{
    auto library = makeLibrary(1, "Lib");
    // A non-zero run state marks the library as being worked on. The action button then takes the
    // role of cancel although an existing folder is chosen, so both buttons end in the cancel
    // handler and the count reaches 2.
    library.status.runState = 1;
    BasicInstaller screen(*context, library);
    int cancelled = 0, completed = 0;
    screen.setCancelHandler([&] { ++cancelled; });
    screen.setCompletionHandler([&](const std::vector<qwcore::OwnedLibrary>&) { ++completed; });
    choose(screen.getView(), folder("c"));
    // Times(0) has to be written out: the core is a NiceMock, which accepts calls without an
    // expectation in silence.
    EXPECT_CALL(*core, assessInstallLocation(_, _)).Times(0);
    EXPECT_CALL(*core, setInstallLocation(_, _, _)).Times(0);

    click(&find<Orvane::SVGButton>(screen.getView(), "downloadButton"));
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(completed, 0);

    click(&find<Orvane::SVGButton>(screen.getView(), "cancelButton"));
    EXPECT_EQ(cancelled, 2);
}

TEST_F(Installers, SingleInstallShowsWhereTheLibraryGoes)
{
    BasicInstaller screen(*context, makeLibrary(1, "Lib"));
    auto* view = screen.getView();
    auto& action = find<Orvane::SVGButton>(view, "downloadButton");
    EXPECT_EQ(textOf(view, "titleLabel"), "Lib");
    EXPECT_EQ(textOf(view, "subtitleLabel"), "Please select a location to install Lib");
    EXPECT_EQ(static_cast<Orvane::SVGClass&>(action).properties["label"].toString(), "INSTALL");
    // The default folder does not exist.
    EXPECT_FALSE(action.isEnabled());
    EXPECT_EQ(textOf(view, "locationLabel"), "");

    const auto chosen = folder("c");
    // One choice feeds three texts. The location label shows the folder with the library's own
    // folder added (".../c/Lib"), the selector shows just the last part ("c"), and the description
    // holds the whole chosen path.
    choose(view, chosen);
    EXPECT_EQ(textOf(view, "locationLabel"), "Files will be saved in: " + chosen + "/Lib");
    EXPECT_EQ(selectorText(view), "c");
    EXPECT_TRUE(action.isEnabled());
    EXPECT_EQ(find<Orvane::SVGButton>(view, "locationSelector").getDescription(),
              "Install location selector - Current location " + chosen);

    // The button state follows each new choice, so an enabled button is disabled again. A missing
    // folder is shown with its full path instead of the last part.
    choose(view, chosen + "/missing");
    EXPECT_FALSE(action.isEnabled());
    EXPECT_EQ(selectorText(view), chosen + "/missing [DOES NOT EXIST]");
}

TEST_F(Installers, SingleInstallStartsWithAnExistingDefaultFolder)
{
    const auto content = folder("content");
    // Comes before the screen is built, because the starting folder and the button state are
    // settled during construction.
    ON_CALL(*core, getContentPath()).WillByDefault(Return(std::optional<Path>(Path(content))));
    BasicInstaller screen(*context, makeLibrary(1, "Lib"));
    EXPECT_TRUE(find<Orvane::SVGButton>(screen.getView(), "downloadButton").isEnabled());
    EXPECT_EQ(screen.getSelectedLocation().getFullPathName(), content);
    EXPECT_EQ(textOf(screen.getView(), "locationLabel"), "Files will be saved in: " + content + "/Lib");
}

TEST_F(Installers, SingleInstallRunsTheWholeSequenceAndCompletesWithTheLibrary)
{
    BasicInstaller screen(*context, makeLibrary(1, "Lib"));
    std::vector<std::vector<qwcore::OwnedLibrary>> completions;
    screen.setCompletionHandler([&](const std::vector<qwcore::OwnedLibrary>& done) { completions.push_back(done); });
    const auto chosen = folder("c");
    choose(screen.getView(), chosen);
    // The assessment gets the chosen folder itself, not the "/Lib" folder below it that the
    // location label shows.
    EXPECT_CALL(*core, assessInstallLocation(_, _))
        .WillOnce([&](const qwcore::OwnedLibrary& library, const Path& location) {
            EXPECT_EQ(library.library_id, 1u);
            EXPECT_EQ(location.getFullPathName(), chosen);
            return Response(0, "", "");
        });
    EXPECT_CALL(*core, startDownload(_, qwcore::DownloadType::full)).Times(1);

    click(&find<Orvane::SVGButton>(screen.getView(), "downloadButton"));
    // The click has already run the assessment and the set-location call by the time it returns.
    // Everything after that hangs on the core's reply, so no completion may have been reported
    // yet.
    ASSERT_EQ(held.replies.size(), 1u);
    EXPECT_TRUE(completions.empty());
    held.release(0, accepted());
    ASSERT_TRUE(waitFor([&] { return !completions.empty(); }));
    ASSERT_EQ(completions.size(), 1u);
    ASSERT_EQ(completions[0].size(), 1u);
    EXPECT_EQ(completions[0][0].library_id, 1u);
}

TEST_F(Installers, SingleInstallBuildsWithoutASubtitle)
{
    // The same document without its subtitle, in place of the embedded one.
    context->svgManager->registerGenres(
        R"(<svg xmlns="http://www.w3.org/2000/svg" id="SingleProductInstaller::class:Generic" width="600" height="300" viewBox="0 0 600 300">
  <g id="titleLabel::genre:Label"><g id="text"><rect x="0" y="0" width="600" height="30" fill="none"/><text x="0" y="20">t</text></g></g>
  <g id="locationLabel::genre:Label"><g id="text"><rect x="0" y="40" width="600" height="30" fill="none"/><text x="0" y="60">l</text></g></g>
  <g id="locationSelector::genre:InstallerFilepathLocationButton"><rect x="0" y="80" width="600" height="44" fill="none"/></g>
  <g id="cancelButton::genre:InstallerCancelButton"><rect x="0" y="200" width="200" height="48" fill="none"/></g>
  <g id="downloadButton::genre:InstallerDownloadButton"><rect x="300" y="200" width="200" height="48" fill="none"/></g>
</svg>)");
    // Built after registerGenres, since the view is made from whatever document is registered at
    // that moment. The screen has to treat the subtitle as optional: its lookup finds nothing, and
    // the title and the selector must still get their texts.
    BasicInstaller screen(*context, makeLibrary(1, "Lib"));
    ASSERT_NE(screen.getView(), nullptr);
    EXPECT_EQ(findIn(screen.getView(), "subtitleLabel"), nullptr);
    EXPECT_EQ(textOf(screen.getView(), "titleLabel"), "Lib");
    choose(screen.getView(), folder("c"));
    EXPECT_EQ(selectorText(screen.getView()), "c");
}

// Three libraries to install, two in group G and one in H, plus an installed one in G that the
// screen must leave out. The sizes cover a known value and libraries without one: 1500000000 bytes
// is shown as "1.50 GB", in units of a thousand million, while b and c end up with empty brackets.
struct MultiInstaller : Installers
{
    MultiInstaller()
    {
        a.bytes_to_download = 1500000000;
        c.size_fallback = 0;
        installed.is_installed = true;
    }

    qwcore::OwnedLibrary a = makeLibrary(1, "A", "G");
    qwcore::OwnedLibrary b = makeLibrary(2, "B", "G");
    qwcore::OwnedLibrary c = makeLibrary(3, "C", "H");
    qwcore::OwnedLibrary installed = makeLibrary(4, "D", "G");
};

TEST_F(MultiInstaller, ListsTheLibrariesByGroupUnderTheOrdersTitle)
{
    MultiInstallerViewController screen(*context, { a, b, installed, c });
    auto* view = screen.getView();
    EXPECT_EQ(textOf(view, "titleLabel"), "Order #5150");
    EXPECT_EQ(textOf(view, "subtitleLabel"), "Please select a location to install");
    EXPECT_EQ(find<Orvane::SVGClass>(view, "downloadButton").properties["label"].toString(), "DOWNLOAD");

    const auto& cells = screen.getCellData();
    // Each pair is a cell's genre and the value of its first target, which is empty for separators
    // because they have no targets. G has two libraries to install and gets a heading row; H has
    // one, so C stands without a heading. D does not appear, as it is installed already.
    const std::vector<std::pair<juce::String, juce::String>> expected = {
        { "QWInstallerRow", "G" },
        { "ProductSeparatorLine", "" },
        { "QWInstallerSubRow", "A (1.50 GB)" },
        { "ProductLibrarySeparatorLine", "" },
        { "QWInstallerSubRow", "B ()" },
        { "QWInstallerSubRow", "C ()" },
        { "ProductSeparatorLine", "" },
    };
    ASSERT_EQ(cells.size(), static_cast<int>(expected.size()));
    for (int i = 0; i < cells.size(); ++i)
    {
        EXPECT_EQ(cells[i]["genre"].toString(), expected[static_cast<size_t>(i)].first) << i;
        const auto* targets = cells[i]["targets"].getArray();
        EXPECT_EQ(targets != nullptr ? (*targets)[0]["value"].toString() : juce::String(),
                  expected[static_cast<size_t>(i)].second)
            << i;
    }
    // A heading row stands for no library, so its id is -1. The false in its second target goes
    // with the check box that is found hidden at the end of this test.
    EXPECT_EQ(static_cast<juce::int64>(cells[0]["library_id"]), -1);
    EXPECT_FALSE(static_cast<bool>((*cells[0]["targets"].getArray())[1]["value"]));
    EXPECT_EQ(static_cast<juce::int64>(cells[5]["library_id"]), 3);

    // The rows are real cells with their texts.
    auto& list = find<Orvane::SVGCachedFlexBox>(view, "productsInstallScroll");
    ASSERT_NE(cellAt(list, 2), nullptr);
    EXPECT_EQ(textOf(cellAt(list, 2), "label"), "A (1.50 GB)");
    ASSERT_NE(cellAt(list, 0), nullptr);
    EXPECT_FALSE(find<Orvane::SVGButton>(cellAt(list, 0), "checkBox").isVisible());
}

TEST_F(MultiInstaller, AnUntickedLibraryIsNotInstalledButStillReported)
{
    const auto chosen = folder("target");
    ON_CALL(*core, getContentPath()).WillByDefault(Return(std::optional<Path>(Path(chosen))));
    MultiInstallerViewController screen(*context, { a, b, c });
    std::vector<std::vector<qwcore::OwnedLibrary>> completions;
    screen.setCompletionHandler([&](const std::vector<qwcore::OwnedLibrary>& done) { completions.push_back(done); });

    // With these libraries the cells are the heading, a separator, A, a separator and then B, so
    // index 4 is B's row. The same index forms part of the check box's URL.
    auto* row = cellAt(find<Orvane::SVGCachedFlexBox>(screen.getView(), "productsInstallScroll"), 4);
    ASSERT_NE(row, nullptr);
    auto& checkBox = find<Orvane::SVGButton>(row, "checkBox");
    EXPECT_EQ(Orvane::SVGClass::getURL(checkBox), "/MultipleProductInstaller/productsInstallScroll/4/checkBox");
    checkBox.setProperty("value", false);

    // The core is asked once for the whole selection, by version id and in list order: 101 and
    // 301, without B's 201.
    EXPECT_CALL(*core,
                assessInstallLocations(std::vector<std::uint64_t>{ a.library_version_id, c.library_version_id }, _))
        .WillOnce(Return(Response(0, "", "")));
    EXPECT_CALL(*core, startDownload(_, qwcore::DownloadType::full)).Times(2);
    click(&find<Orvane::SVGButton>(screen.getView(), "downloadButton"));
    // One set-location call per ticked library, all made before any reply has come.
    ASSERT_EQ(held.replies.size(), 2u);

    // The presenter hears of it once every reply is in.
    held.release(0, accepted());
    Orvane::Testing::runMessageLoopFor(50);
    EXPECT_TRUE(completions.empty());
    held.release(1, accepted());
    ASSERT_TRUE(waitFor([&] { return !completions.empty(); }));
    ASSERT_EQ(completions[0].size(), 3u);
    // The completion carries the full list in its original order, so B is still in second place
    // although nothing was done for it.
    EXPECT_EQ(completions[0][1].library_id, b.library_id);
}

TEST_F(MultiInstaller, ARefusalDelaysTheCompletionUntilOkay)
{
    const auto chosen = folder("target");
    ON_CALL(*core, getContentPath()).WillByDefault(Return(std::optional<Path>(Path(chosen))));
    MultiInstallerViewController screen(*context, { a, c });
    int completed = 0;
    screen.setCompletionHandler([&](const std::vector<qwcore::OwnedLibrary>&) { ++completed; });
    ON_CALL(*core, assessInstallLocations(_, _)).WillByDefault(Return(Response(0, "", "")));
    click(&find<Orvane::SVGButton>(screen.getView(), "downloadButton"));
    ASSERT_EQ(held.replies.size(), 2u);
    held.release(0, { "You can only set install location if the library is not yet installed.", 0 });
    // Both replies are in now, which would normally complete the screen. The alert for the first
    // one still holds the completion back until it is dismissed, although the second library was
    // accepted.
    held.release(1, accepted());
    ASSERT_TRUE(waitFor([&] { return presented<AlertDialogue>(screen) != nullptr; }));
    Orvane::Testing::runMessageLoopFor(50);
    EXPECT_EQ(completed, 0);
    click(&find<Orvane::SVGButton>(presented<AlertDialogue>(screen)->getView(), "ActionButton"));
    EXPECT_TRUE(waitFor([&] { return completed == 1; }));
}

TEST_F(MultiInstaller, NothingTickedDoesNothing)
{
    const auto chosen = folder("target");
    ON_CALL(*core, getContentPath()).WillByDefault(Return(std::optional<Path>(Path(chosen))));
    MultiInstallerViewController screen(*context, { a, b });
    // Takes the library_id, unlike the assessment, which goes by version ids.
    screen.setLibraryChecked(a.library_id, false);
    screen.setLibraryChecked(b.library_id, false);
    EXPECT_CALL(*core, assessInstallLocations(_, _)).Times(0);
    click(&find<Orvane::SVGButton>(screen.getView(), "downloadButton"));
    EXPECT_TRUE(held.replies.empty());
}

TEST_F(MultiInstaller, TitlesFollowTheGroupsAndOrders)
{
    auto other = makeLibrary(9, "Z", "H");
    // Same order number but another order item, which is enough to lose the "Order #5150" title.
    other.order_item_id = 78;
    // One row per naming rule: a single library gives its own title, several of one group give the
    // group's name, several groups of the same order item give the order number, and anything else
    // falls back to "Install".
    const std::vector<std::pair<std::vector<qwcore::OwnedLibrary>, juce::String>> table = {
        { { a }, "A" },
        { { a, b }, "G" },
        { { a, c }, "Order #5150" },
        { { a, other }, "Install" },
    };
    for (const auto& [libraries, title] : table)
    {
        MultiInstallerViewController screen(*context, libraries);
        EXPECT_EQ(textOf(screen.getView(), "titleLabel"), title);
    }
    // Only installed libraries: the view's own title, and no rows.
    MultiInstallerViewController empty(*context, { installed });
    EXPECT_EQ(textOf(empty.getView(), "titleLabel"), "Install");
    EXPECT_EQ(empty.getCellData().size(), 0);
}

TEST_F(MultiInstaller, AWarningForTheSelectionOffersUseAnyway)
{
    const auto chosen = folder("target");
    ON_CALL(*core, getContentPath()).WillByDefault(Return(std::optional<Path>(Path(chosen))));
    MultiInstallerViewController screen(*context, { a, c });
    EXPECT_CALL(*core, assessInstallLocations(_, _)).WillOnce(Return(Response(1, "There may not be enough space", "")));
    click(&find<Orvane::SVGButton>(screen.getView(), "downloadButton"));
    // As long as the warning is open, no location has been sent for either library. USE ANYWAY
    // then sends both at once, just as a clean assessment would.
    EXPECT_TRUE(held.replies.empty());
    auto* dialogue = presented<ErrorDialogue>(screen);
    ASSERT_NE(dialogue, nullptr);
    click(&find<Orvane::SVGButton>(dialogue->getView(), "ActionButton2"));
    EXPECT_EQ(held.replies.size(), 2u);
    EXPECT_EQ(presented<ErrorDialogue>(screen), nullptr);
}

// Every install screen's cancel button calls the handler the presenter gives, whenever it is given, and does
// nothing before.
TEST_F(Installers, EachScreensCancelButtonCallsTheHandlerGivenLater)
{
    const auto library = makeLibrary(1, "Strings");
    // Factories instead of finished screens, so that each one is built in its own round and
    // destroyed before the next. They return the common base, whose cancel handler is what this
    // test is about.
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<QWInstallerBase>()>>> screens = {
        { "single product", [&] { return std::make_unique<BasicInstaller>(*context, library); } },
        { "multiple products",
          [&] { return std::make_unique<MultiInstallerViewController>(*context, std::vector{ library }); } },
        { "update", [&] { return std::make_unique<UpdateLibraryViewController>(*context, library); } },
        { "delivery media",
          [&] { return std::make_unique<SingleInstallerViewController>(*context, library, nullptr); } },
    };
    for (const auto& [name, make] : screens)
    {
        const auto screen = make();
        auto& cancel = find<Orvane::SVGButton>(screen->getView(), "cancelButton");
        // A press before the handler exists is neither an error nor remembered for later: the
        // count ends at 1, not 2.
        click(&cancel);
        int cancelled = 0;
        screen->setCancelHandler([&] { ++cancelled; });
        click(&cancel);
        EXPECT_EQ(cancelled, 1) << name;
    }
}

TEST_F(Installers, UpdateTitlesNameTheVersion)
{
    auto library = makeLibrary(1, "Strings");
    library.version_number = "1.2.0";
    UpdateLibraryViewController screen(*context, library);
    EXPECT_EQ(textOf(screen.getView(), "titleLabel"), "Strings (1.2.0)");
    EXPECT_EQ(textOf(screen.getView(), "subtitleLabel"), "Please select the location of your \"Strings\" folder.");
    EXPECT_EQ(find<Orvane::SVGClass>(screen.getView(), "downloadButton").properties["label"].toString(), "UPDATE");

    // An empty version keeps its brackets, so the title reads "Strings ()" and not just "Strings".
    library.version_number = "";
    UpdateLibraryViewController unversioned(*context, library);
    EXPECT_EQ(textOf(unversioned.getView(), "titleLabel"), "Strings ()");
}

TEST_F(Installers, UpdateStartsInTheInstalledFolderAndAnEmptyChoiceDisablesIt)
{
    const auto content = folder("content");
    // The update screen starts in the library's own folder inside the content folder, whereas the
    // install screen starts in the content folder itself. This folder therefore has to exist
    // before the screen is built for the button to be enabled.
    std::filesystem::create_directories(temp / "content" / "Strings");
    ON_CALL(*core, getContentPath()).WillByDefault(Return(std::optional<Path>(Path(content))));
    UpdateLibraryViewController screen(*context, makeLibrary(1, "Strings"));
    auto* view = screen.getView();
    auto& action = find<Orvane::SVGButton>(view, "downloadButton");
    EXPECT_EQ(screen.getSelectedLocation().getFullPathName(), content + "/Strings");
    EXPECT_EQ(textOf(view, "locationLabel"), "Files will be updated in: " + content + "/Strings");
    EXPECT_EQ(selectorText(view), "Strings");
    EXPECT_TRUE(action.isEnabled());

    // An empty path counts as no choice rather than as a missing folder: the selector shows its
    // prompt without the "[DOES NOT EXIST]" suffix, and the button is disabled.
    choose(view, "");
    EXPECT_FALSE(action.isEnabled());
    EXPECT_EQ(selectorText(view), "Click here to select location");
}

TEST_F(Installers, UpdateRunsTheAssessmentOnTheChosenFolder)
{
    UpdateLibraryViewController screen(*context, makeLibrary(1, "Strings"));
    int completed = 0;
    screen.setCompletionHandler([&](const std::vector<qwcore::OwnedLibrary>&) { ++completed; });
    // For an update the customer picks the library's folder itself, so the same path goes to the
    // assessment and to the set-location call with nothing added to it.
    const auto chosen = folder("old/Strings");
    choose(screen.getView(), chosen);
    EXPECT_CALL(*core, assessInstallLocation(_, Path(chosen))).WillOnce(Return(Response(0, "", "")));
    click(&find<Orvane::SVGButton>(screen.getView(), "downloadButton"));
    ASSERT_EQ(held.replies.size(), 1u);
    EXPECT_EQ(held.locations[0].getFullPathName(), chosen);
    held.release(0, accepted());
    EXPECT_TRUE(waitFor([&] { return completed == 1; }));
}

TEST_F(Installers, DeliveryMediaWordTheAction)
{
    auto library = makeLibrary(1, "Zerevez Ero");
    library.delivery_media = 2;
    const unsigned download = 1;
    // Columns are the value recorded in the library, the value handed to the screen and the
    // expected caption. Null means that the recorded value decides; otherwise the given one wins,
    // as in the last row, where 1 overrides the recorded 2 and turns INSTALL into DOWNLOAD.
    const std::vector<std::tuple<std::int32_t, const unsigned*, juce::String>> table = {
        { 2, nullptr, "INSTALL" },
        { 0, nullptr, "DOWNLOAD" },
        { 2, &download, "DOWNLOAD" },
    };
    for (const auto& [recorded, given, label] : table)
    {
        library.delivery_media = recorded;
        SingleInstallerViewController screen(*context, library, given);
        EXPECT_EQ(find<Orvane::SVGClass>(screen.getView(), "downloadButton").properties["label"].toString(), label)
            << recorded;
        EXPECT_EQ(textOf(screen.getView(), "titleLabel"), "Zerevez Ero");
        EXPECT_EQ(screen.getView()->getDescription(), "Install page for Zerevez Ero");
    }
}

// The install-source selector offers one source only: it stays in the view with its description but is not drawn
// as a second DOWNLOAD between the title and the location text.
TEST_F(Installers, TheOneSourceSelectorIsNotShown)
{
    SingleInstallerViewController screen(*context, makeLibrary(1, "Zerevez Ero"), nullptr);
    // The two IDs differ only in their first letter: DownloadButton is the source selector and
    // downloadButton the action button, which has to stay visible.
    auto& source = find<juce::Component>(screen.getView(), "DownloadButton");
    EXPECT_FALSE(source.isVisible());
    EXPECT_EQ(source.getDescription(), "Install source selection - Download");
    EXPECT_TRUE(find<juce::Component>(screen.getView(), "downloadButton").isVisible());
}

TEST_F(Installers, DeliveryMediaInstallJudgesTheChosenFolderAndShowsTheLibrarysFolder)
{
    SingleInstallerViewController screen(*context, makeLibrary(1, "Zerevez Ero"), nullptr);
    auto* view = screen.getView();
    auto& action = find<Orvane::SVGButton>(view, "downloadButton");
    EXPECT_FALSE(action.isEnabled());
    EXPECT_EQ(textOf(view, "subtitleLabel"), "Please select a location to install Zerevez Ero");

    // The customer picks the parent folder here, as on the single-product screen. The label adds
    // the library's folder name, while the assessment below must receive the parent as it was
    // chosen.
    const auto chosen = folder("Content");
    choose(view, chosen);
    EXPECT_EQ(textOf(view, "locationLabel"), "Files will be saved in: " + chosen + "/Zerevez Ero");
    EXPECT_EQ(selectorText(view), "Content");
    EXPECT_TRUE(action.isEnabled());

    int completed = 0;
    screen.setCompletionHandler([&](const std::vector<qwcore::OwnedLibrary>&) { ++completed; });
    EXPECT_CALL(*core, assessInstallLocation(_, Path(chosen))).WillOnce(Return(Response(0, "", "")));
    click(&action);
    ASSERT_EQ(held.replies.size(), 1u);
    held.release(0, accepted());
    EXPECT_TRUE(waitFor([&] { return completed == 1; }));

    // The selector still responds after the completion, since closing the screen is left to
    // whoever set the handler. Clearing the choice disables the button, as on the update screen.
    choose(view, "");
    EXPECT_FALSE(action.isEnabled());
    EXPECT_EQ(selectorText(view), "Click here to select location");
}

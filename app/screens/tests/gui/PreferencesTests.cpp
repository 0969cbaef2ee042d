/*
 * Checks the preferences screen page by page: which rows it builds, what they show and what each
 * control passes on to the core, the home screen, the desktop or the clipboard. The base fixture
 * points the settings at a temporary folder and runs the core's background jobs on real threads,
 * and it can hold back the administrator answer until a test releases it. A derived fixture adds a
 * core that remembers its folders, for the pages that choose locations. Tests act as the user
 * does, by writing properties on the row controls, and run the message loop wherever an answer
 * comes from another thread.
 */
#include "app/shell/tests/support/TestContext.h"
#include "app/screens/HomeNavigation.h"
#include "app/screens/ImageService.h"
#include "app/screens/PreferencesController.h"

#include "app/shell/tests/gui/ShellViews.h"
#include "app/shell/tests/support/MockQuarrowInterface.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/SVGFileChooserButton.h"
#include "orvane/widgets/SVGFlexBox.h"
#include "orvane/widgets/SVGLabel.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

using testing::_;
using testing::NiceMock;
using testing::Return;

namespace
{
namespace fs = std::filesystem;
using Path = QuarrowInterface::Path;

// Compares full path names, so an expectation can be given as plain text.
MATCHER_P(PreferencesPathIs, text, "") { return arg.getFullPathName() == juce::String(text); }

// Only the request to update the administrator tab is recorded, because that is the one call to
// the home screen these tests count.
class FakeHome : public HomeNavigation
{
public:
    bool showTab(const juce::String&) override { return false; }
    void showTabController(std::shared_ptr<Controller>) override {}
    void updateAdminTab() override { ++adminTabUpdates; }
    int adminTabUpdates = 0;
};

// The value is set before the future is returned, so even a wait of zero length finds it ready.
std::future<bool> preferencesAnswered(bool value)
{
    std::promise<bool> promise;
    promise.set_value(value);
    return promise.get_future();
}

// Runs the message loop until the condition holds or about five seconds have passed.
template <typename Condition>
bool pumpUntil(Condition condition)
{
    for (int i = 0; i < 500 && !condition(); ++i)
        Orvane::Testing::runMessageLoopFor(10);
    // Asks once more after the last round, so a condition that came true in that round still
    // counts. The condition is evaluated repeatedly and must have no side effects.
    return condition();
}

class Preferences : public testing::Test
{
protected:
    Preferences()
    {
        fs::create_directories(settings);
        // Set before the context is built, so whatever reads these variables during construction
        // already gets the temporary folders.
        environment.set("VA_SETTINGS_DIR", settings.string()).set("VA_APP_SUPPORT_DIR", (tmp / "support").string());
        context = std::make_unique<ShellTesting::MockContext>(core, false);
        context->svgManager->registerClass<Orvane::SVGFileChooserButton>();
        ShellTesting::registerShellViews(*context->svgManager);
        // The defaults describe a logged-in user who is no administrator. A test changes one with
        // a later ON_CALL, since the newest matching one wins.
        ON_CALL(*core, isHelloDone()).WillByDefault(Return(true));
        ON_CALL(*core, isLoggedIn()).WillByDefault(Return(true));
        ON_CALL(*core, isAdmin()).WillByDefault([] { return preferencesAnswered(false); });
        ON_CALL(*core, getEmailAddress()).WillByDefault(Return("user@example.com"));
        // The adapter's pool: the job runs on a thread of its own, joined when the test ends.
        ON_CALL(*core, runAsync(_)).WillByDefault([this](std::function<void()> job) {
            jobs.emplace_back(std::move(job));
        });
    }

    // The store is opened first, because a job may be blocked on an answer that is still held back
    // and joining it would then never return. Joining is also required: destroying a thread that
    // is still joinable ends the process.
    ~Preferences() override
    {
        openStore();
        for (auto& job : jobs)
            job.join();
    }

    // The store's administrator answers arrive when the test opens the store; later questions (the pool's job
    // asks again) are preferencesAnswered at once.
    std::future<bool> lateAnswer(bool value)
    {
        // Questions come from the test's thread and from the job threads, so the flag and the list
        // are touched only under this lock.
        std::lock_guard lock(storeMutex);
        std::promise<bool> promise;
        auto answer = promise.get_future();
        if (storeOpened)
            promise.set_value(value);
        else
            waiting.push_back({ std::move(promise), value });
        return answer;
    }
    void openStore()
    {
        std::lock_guard lock(storeMutex);
        storeOpened = true;
        for (auto& question : waiting)
            question.first.set_value(question.second);
        // A promise can be set only once. Emptying the list lets the destructor open the store
        // again after a test has already done so.
        waiting.clear();
    }

    // The new screen is built before an earlier one is released, so tests that open repeatedly
    // reset the pointer first.
    void open() { screen = std::make_unique<PreferencesController>(*context, home); }

    int rowCount() const { return screen->getPageArea()->getNumCells(); }
    juce::StringArray rowIds() const
    {
        juce::StringArray ids;
        for (int i = 0; i < rowCount(); ++i)
            ids.add(screen->getPageArea()->getCell(i)->getComponentID());
        return ids;
    }
    Orvane::SVGButton* button(const char* row, const char* control) const
    {
        // Gives null when the row or control is not found, and also when the control is not a
        // button.
        return dynamic_cast<Orvane::SVGButton*>(screen->findRowControl(row, control));
    }
    void click(const char* row) const
    {
        auto* b = button(row, "textButton");
        // A failed assertion leaves only this helper; the calling test carries on.
        ASSERT_NE(b, nullptr) << row;
        // Sets the property and takes it back, so the next click is again a change from false to
        // true.
        b->setProperty("clicked", true);
        b->setProperty("clicked", false);
    }
    // The label inside the row's folder button, which shows the current path; null when the row
    // has no such button.
    Orvane::SVGLabel* selectorLabel(const char* row) const
    {
        auto* selector = button(row, "locationSelector");
        return selector != nullptr ? selector->getLabel() : nullptr;
    }

    // Declared first and so destroyed last, after the screen and the context that work in this
    // folder.
    testsupport::TempFolder tmp;
    fs::path settings = tmp / "Settings";
    testsupport::ScopedEnvironment environment;
    std::unique_ptr<ShellTesting::MockContext> context;
    std::shared_ptr<NiceMock<MockQuarrowInterface>> core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    FakeHome home;
    // Declared after the context and the home screen it is given, so it is destroyed before both.
    std::unique_ptr<PreferencesController> screen;
    // A test that joins these itself must also clear the list, since the destructor joins
    // everything left in it and a second join throws.
    std::vector<std::thread> jobs;
    std::mutex storeMutex;
    bool storeOpened = false;
    // Each unanswered question with the value it will get once the store opens.
    std::vector<std::pair<std::promise<bool>, bool>> waiting;
};

// Rows are compared in order, and the administrator rows come after the general ones.
const juce::StringArray generalRows{ "remember_me", "active_email", "clear_image_cache" };
const juce::StringArray adminRows{ "remember_me", "active_email", "clear_image_cache", "admin_menu", "skip_updates" };
} // namespace

TEST_F(Preferences, GeneralPageHasTheAdministratorRowsOnlyForAnAnswerKnownAtOnce)
{
    // The last field is how often the core may be asked about administrator rights: once when the
    // hello is done and the user is logged in, otherwise not at all, even if the answer would have
    // been yes.
    struct Case
    {
        bool hello, loggedIn, admin;
        juce::StringArray rows;
        int adminQuestions;
    };
    const Case cases[] = {
        { true, true, true, adminRows, 1 },
        { true, true, false, generalRows, 1 },
        { false, true, true, generalRows, 0 },
        { true, false, true, generalRows, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "hello " << c.hello << " logged in " << c.loggedIn << " admin " << c.admin);
        // Drops the call counts of the previous case, which would otherwise still apply to the
        // calls of this one. The ON_CALL defaults remain.
        testing::Mock::VerifyAndClearExpectations(core.get());
        ON_CALL(*core, isHelloDone()).WillByDefault(Return(c.hello));
        ON_CALL(*core, isLoggedIn()).WillByDefault(Return(c.loggedIn));
        ON_CALL(*core, isAdmin()).WillByDefault([admin = c.admin] { return preferencesAnswered(admin); });
        EXPECT_CALL(*core, isAdmin()).Times(c.adminQuestions);
        // An answer that is ready at once must not start a background job.
        EXPECT_CALL(*core, runAsync(_)).Times(0);
        open();
        EXPECT_EQ(rowIds(), c.rows);
        EXPECT_EQ(screen->getShownPage(), PreferencesController::Page::general);
        auto* email = dynamic_cast<Orvane::SVGLabel*>(screen->findRowControl("active_email", "secondaryLabel"));
        ASSERT_NE(email, nullptr);
        EXPECT_EQ(email->Orvane::SVGClass::properties["value"].toString(), "user@example.com");
        screen.reset();
    }
}

TEST_F(Preferences, LateAdministratorAnswerAddsTheRowsToTheGeneralPage)
{
    // Every question gets a held-back answer, both the one asked while the page is built and the
    // one the job asks later.
    EXPECT_CALL(*core, isAdmin()).WillRepeatedly([this] { return lateAnswer(true); });
    open();
    EXPECT_EQ(rowIds(), generalRows);
    openStore();
    // Three general rows plus two for administrators. The page grows only after the job has its
    // answer and the message loop has run.
    EXPECT_TRUE(pumpUntil([this] { return rowCount() == 5; }));
    EXPECT_EQ(rowIds(), adminRows);
}

TEST_F(Preferences, LateAdministratorAnswerWaitsWhileAnotherPageIsShown)
{
    EXPECT_CALL(*core, isAdmin()).WillRepeatedly([this] { return lateAnswer(true); });
    open();
    screen->showCrashReportingPage();
    openStore();
    // After the join the job has done all it will do, so anything it posted is already waiting for
    // the loop below.
    for (auto& job : jobs)
        job.join();
    jobs.clear();
    // Nothing visible is expected to happen, so there is no condition to wait for; a fixed time
    // gives a wrong rebuild the chance to show.
    Orvane::Testing::runMessageLoopFor(100);
    EXPECT_EQ(screen->getShownPage(), PreferencesController::Page::crashReporting);
    EXPECT_EQ(rowIds(),
              juce::StringArray({ "crash_reports", "show_privacy_policy", "crash_guid", "regenerate_crash_guid" }));

    // The kept answer builds the next general page at once, without waiting on the store again.
    EXPECT_CALL(*core, isAdmin()).Times(0);
    // Index 0 is the general page. It now has five rows, although nothing was added while the
    // crash reporting page was up.
    EXPECT_TRUE(screen->showPage(0));
    EXPECT_EQ(rowIds(), adminRows);
}

TEST_F(Preferences, LateAdministratorAnswerAfterTheScreenHasGoneDoesNothing)
{
    EXPECT_CALL(*core, isAdmin()).WillRepeatedly([this] { return lateAnswer(true); });
    open();
    // The screen goes while its question is still open, so the answer arrives with nobody left to
    // receive it.
    screen.reset();
    // Rebuilding a page would read the account's address from the core.
    EXPECT_CALL(*core, getEmailAddress()).Times(0);
    openStore();
    for (auto& job : jobs)
        job.join();
    jobs.clear();
    Orvane::Testing::runMessageLoopFor(100);
}

TEST_F(Preferences, AdminMenuTellsTheHomeScreenOnlyWhenTheStateChanges)
{
    ON_CALL(*core, isAdmin()).WillByDefault([] { return preferencesAnswered(true); });
    // The mock reads this variable at each call, so the test can change the core's state behind
    // the screen. The mocked setter does not write to it.
    bool panelShown = false;
    ON_CALL(*core, isAdminPanelShown()).WillByDefault([&panelShown] { return panelShown; });
    open();
    auto* toggle = button("admin_menu", "toggleSwitch");
    ASSERT_NE(toggle, nullptr);

    EXPECT_CALL(*core, setAdminPanelShown(true));
    toggle->setProperty("value", true);
    // The change from off to on is reported to the home screen once, and the change back below
    // makes it two.
    EXPECT_EQ(home.adminTabUpdates, 1);
    EXPECT_CALL(*core, setAdminPanelShown(false));
    toggle->setProperty("value", false);
    EXPECT_EQ(home.adminTabUpdates, 2);
    // Checks the calls so far at this point, so that the next step starts with no expectations of
    // its own.
    testing::Mock::VerifyAndClearExpectations(core.get());

    // The core's setting changed behind the screen: the rebuilt page shows it, and nothing hears that write,
    // not even the handler of the earlier build.
    panelShown = true;
    EXPECT_CALL(*core, setAdminPanelShown(_)).Times(0);
    screen->showGeneralPage();
    // The rebuild made new rows, so the button has to be looked up again.
    toggle = button("admin_menu", "toggleSwitch");
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->getToggleState());
    testing::Mock::VerifyAndClearExpectations(core.get());

    // Turning it off now returns to the state the screen last told the home screen: the core hears it, the
    // home screen does not.
    EXPECT_CALL(*core, setAdminPanelShown(false));
    toggle->setProperty("value", false);
    EXPECT_EQ(home.adminTabUpdates, 2);
}

TEST_F(Preferences, OtherTogglesInitialWritesReachTheirHandlers)
{
    ON_CALL(*core, isAdmin()).WillByDefault([] { return preferencesAnswered(true); });
    bool remember = false, skip = false;
    // Captured by reference, so a later change of the variable is what the next build of the page
    // reads.
    ON_CALL(*core, isRememberMeEnabled()).WillByDefault([&remember] { return remember; });
    ON_CALL(*core, getSkipUpdates()).WillByDefault([&skip] { return skip; });
    // "remember_me" is built on and then shows the core's off: on the first build no handler is there to hear it.
    EXPECT_CALL(*core, setRememberMeEnabled(_)).Times(0);
    open();
    EXPECT_FALSE(button("remember_me", "toggleSwitch")->getToggleState());
    testing::Mock::VerifyAndClearExpectations(core.get());

    // A rebuild writes the core's values into the new rows; the handlers of the earlier build hear every write
    // that changes a row's built state.
    skip = true;
    // The setting is still off, but the new row starts on, so writing the off state is a change
    // and is heard. For the skip row the change runs the other way, from off to on.
    EXPECT_CALL(*core, setRememberMeEnabled(false));
    EXPECT_CALL(*core, setSkipUpdates(true));
    screen->showGeneralPage();
    EXPECT_FALSE(button("remember_me", "toggleSwitch")->getToggleState());
    EXPECT_TRUE(button("skip_updates", "toggleSwitch")->getToggleState());
    testing::Mock::VerifyAndClearExpectations(core.get());

    // From here on the writes stand for the user's own clicks, and each must reach the core once.
    EXPECT_CALL(*core, setSkipUpdates(false));
    button("skip_updates", "toggleSwitch")->setProperty("value", false);
    EXPECT_CALL(*core, setRememberMeEnabled(true));
    button("remember_me", "toggleSwitch")->setProperty("value", true);
}

TEST_F(Preferences, SectionButtonsShowThePageOfTheirTag)
{
    open();
    auto* sections = screen->getSectionButtons();
    ASSERT_NE(sections, nullptr);
    ASSERT_EQ(sections->getNumCells(), 9);
    // Cells are counted from zero: the VST2 section is the third cell and the about section the
    // ninth.
    auto* vst2 = dynamic_cast<Orvane::SVGButton*>(sections->getCell(2));
    ASSERT_NE(vst2, nullptr);
    vst2->setProperty("clicked", true);
    vst2->setProperty("clicked", false);
    EXPECT_EQ(screen->getShownPage(), PreferencesController::Page::vst2);
    EXPECT_EQ(rowIds(), juce::StringArray({ "vst2_location_64" }));

    // A section cell without its tag reads as -1: nothing changes.
    auto* about = dynamic_cast<Orvane::SVGButton*>(sections->getCell(8));
    ASSERT_NE(about, nullptr);
    // Takes away the number that links the button to its page; the null argument means that no
    // undo step is recorded.
    about->Orvane::SVGClass::properties.removeProperty("tag", nullptr);
    about->setProperty("clicked", true);
    EXPECT_EQ(screen->getShownPage(), PreferencesController::Page::vst2);
    EXPECT_EQ(rowIds(), juce::StringArray({ "vst2_location_64" }));

    // Resetting shows the general page with the first section button on.
    screen->resetView();
    // The reset has to undo the VST2 choice made above, so it is checked from a page other than
    // the general one.
    EXPECT_EQ(screen->getShownPage(), PreferencesController::Page::general);
    EXPECT_TRUE(dynamic_cast<Orvane::SVGButton*>(sections->getCell(0))->getToggleState());
}

TEST_F(Preferences, AnalyticsPage)
{
    // The toggle is on only for consent given (1); undecided (-1) and refused (0) leave it off.
    for (const auto& [consent, on] : { std::pair{ -1, false }, { 0, false }, { 1, true }, { 2, false } })
    {
        ON_CALL(*core, getCrashReportConsent()).WillByDefault(Return(consent));
        open();
        screen->showCrashReportingPage();
        ASSERT_NE(button("crash_reports", "toggleSwitch"), nullptr);
        EXPECT_EQ(button("crash_reports", "toggleSwitch")->getToggleState(), on) << "consent " << consent;
        screen.reset();
    }

    juce::String guid = "11111111-aaaa";
    ON_CALL(*core, getCrashReportGuid()).WillByDefault([&guid] { return guid; });
    open();
    screen->showCrashReportingPage();
    // A safe pointer turns null when its component is deleted. That tells a label updated in place
    // from a page that was rebuilt with an equal row at the same position.
    const juce::Component::SafePointer<juce::Component> guidRow(screen->getPageArea()->getCell(2));
    auto* shown = dynamic_cast<Orvane::SVGLabel*>(screen->findRowControl("crash_guid", "secondaryLabel"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Orvane::SVGClass::properties["value"].toString(), guid);
    EXPECT_EQ(shown->Orvane::SVGClass::properties["editSingleClick"], juce::var(true));

    // The mock replaces the string that the getter returns, so the label can show the new value
    // only if the screen asks the core again.
    EXPECT_CALL(*core, regenerateCrashReportGuid()).WillOnce([&guid] { guid = "22222222-bbbb"; });
    click("regenerate_crash_guid");
    EXPECT_NE(guidRow.getComponent(), nullptr) << "the page was rebuilt";
    EXPECT_EQ(guidRow.getComponent(), screen->getPageArea()->getCell(2));
    EXPECT_EQ(shown->Orvane::SVGClass::properties["value"].toString(), "22222222-bbbb");

    // The clipboard is the X server's: another client reads it back while this one answers.
    click("crash_guid");
    // Reading it here asks the X server who owns the clipboard, which also sends it the ownership request
    // that JUCE leaves in its output buffer.
    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(), "22222222-bbbb");
    // Runs on a thread of its own because reading the program's output blocks until it ends, and
    // it ends only after this process has handed over the text.
    auto reading = std::async(std::launch::async, [] {
        juce::ChildProcess xclip;
        if (!xclip.start(juce::StringArray{ "xclip", "-o", "-selection", "clipboard" }))
            return juce::String("xclip did not start");
        return xclip.readAllProcessOutput();
    });
    // Keeps the message loop running while the other program waits, since that loop answers its
    // request. Calling get() straight away would stop both sides.
    EXPECT_TRUE(
        pumpUntil([&reading] { return reading.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(reading.get(), "22222222-bbbb");
}

TEST_F(Preferences, AboutPageShowsTheHeadedAboutText)
{
    open();
    screen->showAboutPage();
    ASSERT_EQ(rowCount(), 1);
    auto* html = dynamic_cast<Orvane::SVGClass*>(screen->getPageArea()->getCell(0)->findChildWithID("aboutHTMLView"));
    ASSERT_NE(html, nullptr);
    // Only the heading is compared; the text after it may change without breaking this test.
    EXPECT_TRUE(html->properties["value"].toString().startsWith("<html>Veltrane Audio version 3.4.17<br><br>"));
}

TEST_F(Preferences, ShowFileOpensTheSettingsFolderWithTheDesktopOpener)
{
    // A stub opener first in PATH records its arguments, one per line after their count.
    const auto bin = tmp / "bin";
    const auto record = tmp / "opened";
    fs::create_directories(bin);
    {
        // The inner block closes the file, so the script is completely written before anything
        // tries to run it. It appends to the record, so a second call would add lines and not
        // replace the first.
        std::ofstream stub(bin / "xdg-open");
        stub << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" << record.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // The stub's folder goes in front and the rest is kept, so the other commands are still found.
    environment.set("PATH", bin.string() + ":" + std::getenv("PATH"));
    // Of the files the page can show, only the log exists; the configuration file is left out for
    // the click that must open nothing.
    std::ofstream(settings / "qw.log") << "log";

    open();
    screen->showTroubleShootingPage();
    EXPECT_EQ(rowIds(), juce::StringArray({ "show_properties", "show_log", "show_config" }));

    click("show_config"); // no such file: nothing is opened
    click("show_log");
    // A record that does not exist yet reads as an empty string, which the loop below takes as not
    // called yet.
    auto recorded = [&record] {
        std::ifstream in(record);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The opener is a separate process, so the test polls its record for up to 500 times 10
    // milliseconds, about five seconds.
    for (int i = 0; i < 500 && recorded().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A count of one and then the settings folder: the opener is given the folder that holds the
    // log, not the log itself.
    EXPECT_EQ(recorded(), "1\n" + settings.string() + "\n");
    // Leaves time for a late second call, which would make the record longer.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(recorded(), "1\n" + settings.string() + "\n") << "the missing file opened something";
}

TEST_F(Preferences, ClearCacheEmptiesTheImageCacheAndRefreshesTheLibraries)
{
    const auto cache = settings / ".ImageCache";
    fs::create_directories(cache);
    std::ofstream(cache / "123.png") << "image";
    context->imageService.setCacheDirectory(juce::String(cache.string()));
    open();
    // The check inside the mocked call fixes the order: the cache must already be empty when the
    // libraries are asked to refresh, or they could pick up old images again.
    EXPECT_CALL(*core, refreshLibraries(_)).WillOnce([&cache](std::function<void()> done) {
        EXPECT_TRUE(fs::is_empty(cache)) << "refreshed before the cache was emptied";
        done();
    });
    click("clear_image_cache");
    // Only the contents go; the folder itself stays.
    EXPECT_TRUE(fs::is_directory(cache));
    EXPECT_TRUE(fs::is_empty(cache));
}

// The folder pages over a core that keeps its folders in memory, like its settings.
class LocationPages : public Preferences
{
protected:
    LocationPages()
    {
        // These three defaults exist on disk, while the AU and AAX ones are never created, so that
        // their rows can be tested with a missing folder.
        fs::create_directories(contentDefault);
        fs::create_directories(vstDefault);
        fs::create_directories(vst3Default);
        ON_CALL(*core, getDefaultContentPath()).WillByDefault([this] { return Path(contentDefault.string()); });
        ON_CALL(*core, getContentPath()).WillByDefault([this] { return content; });
        ON_CALL(*core, setContentPath(_)).WillByDefault([this](const Path& p) { content = p; });
        // The second argument is ignored: both widths of a plugin type have the same default
        // folder.
        ON_CALL(*core, getDefaultPluginPath(_, _)).WillByDefault([this](qwcore::PluginType type, bool) {
            switch (type)
            {
            case qwcore::PluginTypes::vst: return Path(vstDefault.string());
            case qwcore::PluginTypes::vst3: return Path(vst3Default.string());
            case qwcore::PluginTypes::au: return Path((tmp / "missing AU").string());
            default: return Path((tmp / "missing AAX").string());
            }
        });
        ON_CALL(*core, getPluginPath(_, _)).WillByDefault([this](qwcore::PluginType type, bool is32) {
            // A type and width for which nothing was stored gives an empty optional, which differs
            // from a stored path that is empty.
            const auto found = plugins.find({ type, is32 });
            return found == plugins.end() ? std::optional<Path>() : std::optional<Path>(found->second);
        });
        ON_CALL(*core, setPluginPath(_, _, _)).WillByDefault([this](qwcore::PluginType type, bool is32, const Path& p) {
            plugins[{ type, is32 }] = p;
        });
        // Comes last, so the screen already finds the folder answers set above when it is built.
        open();
    }

    juce::String labelText(const char* row) const
    {
        auto* label = selectorLabel(row);
        // The placeholder text makes a comparison fail with a readable message where a null
        // pointer would end the whole run.
        return label != nullptr ? label->Orvane::SVGClass::properties["value"].toString() : "(no label)";
    }
    juce::String labelColour(const char* row) const
    {
        auto* label = selectorLabel(row);
        return label != nullptr ? label->Orvane::SVGClass::properties["textColour"].toString() : "(no label)";
    }

    fs::path contentDefault = tmp / "home" / "Veltrane";
    fs::path vstDefault = tmp / "vst";
    fs::path vst3Default = tmp / "vst3";
    // Empty until a page or a test stores a folder, so a test can tell a write from the default.
    std::optional<Path> content;
    // The key is the plugin type together with the 32-bit flag, so the two widths are stored
    // separately.
    std::map<std::pair<qwcore::PluginType, bool>, Path> plugins;
};

TEST_F(LocationPages, ChoosingAVst2FolderSetsBothWidths)
{
    screen->showVST2Page();
    // Opening the page stores the folder it shows, in both widths.
    EXPECT_EQ(plugins.at({ 3, false }).getFullPathName(), juce::String(vstDefault.string()));
    // Looking up a key that is not there throws, so this also fails when the page stored nothing
    // for this width.
    EXPECT_EQ(plugins.at({ 3, true }).getFullPathName(), juce::String(vstDefault.string()));
    EXPECT_EQ(button("vst2_location_64", "locationSelector")->Orvane::SVGClass::properties["initialPath"].toString(),
              juce::String(vstDefault.string()));

    const auto chosen = tmp / "chosen vst";
    fs::create_directories(chosen);
    // One choice must lead to two writes, one for each width. These expectations have no action of
    // their own, so the fixture's default still stores the path.
    EXPECT_CALL(*core, setPluginPath(3, false, PreferencesPathIs(chosen.string())));
    EXPECT_CALL(*core, setPluginPath(3, true, PreferencesPathIs(chosen.string())));
    // What the folder chooser writes when the user picks a folder.
    button("vst2_location_64", "locationSelector")->setProperty("selectedFilePath", juce::String(chosen.string()));
    EXPECT_EQ(labelText("vst2_location_64"), juce::String(chosen.string()));
    EXPECT_EQ(labelColour("vst2_location_64"), "argb#ffffffff");
}

TEST_F(LocationPages, OpeningTheVst3PageStoresTheDefaultAlthoughTheRowIsViewOnly)
{
    // Stated before the page opens, because the write happens while the page is being shown.
    EXPECT_CALL(*core, setPluginPath(4, false, PreferencesPathIs(vst3Default.string())));
    screen->showVST3Page();
    auto* selector = button("vst3_location_64", "locationSelector");
    ASSERT_NE(selector, nullptr);
    EXPECT_FALSE(selector->isEnabled());
    EXPECT_FALSE(button("vst3_location_64", "defaultButton")->isVisible());
    EXPECT_EQ(labelText("vst3_location_64"), juce::String(vst3Default.string()));
}

TEST_F(LocationPages, ContentFolderIsShownRedUnlessItIsAnExistingFolder)
{
    const auto regularFile = tmp / "a file";
    std::ofstream(regularFile) << "not a folder";
    // The third case is a path that exists but is a regular file: existing is not enough, it has
    // to be a folder.
    struct Case
    {
        fs::path stored;
        bool valid;
    };
    for (const auto& c : { Case{ contentDefault, true }, Case{ tmp / "unplugged drive" / "Veltrane", false },
                           Case{ regularFile, false } })
    {
        SCOPED_TRACE(c.stored.string());
        // Set directly and not through the core's setter, as if the folder had been stored in an
        // earlier session.
        content = Path(c.stored.string());
        screen->showContentPathPage();
        EXPECT_EQ(labelColour("default_content_path"), c.valid ? "argb#ffffffff" : "argb#ffff0000");
        // The missing drive is shown as its full path followed by " [DOES NOT EXIST]", and the
        // regular file gets the same suffix.
        EXPECT_EQ(labelText("default_content_path"),
                  juce::String(c.stored.string()) + (c.valid ? "" : " [DOES NOT EXIST]"));
        // Shown as it is, it is stored as it is.
        EXPECT_EQ(content->getFullPathName(), juce::String(c.stored.string()));
    }
}

TEST_F(LocationPages, AuAndAaxRowsShowTheDefaultNeverRedAndStoreNothing)
{
    // Merely looking at these pages must not write, unlike the VST pages, which store the folder
    // they show.
    EXPECT_CALL(*core, setPluginPath(_, _, _)).Times(0);
    EXPECT_CALL(*core, setContentPath(_)).Times(0);
    // Each entry pairs the method that opens a page with its row and the folder expected there, so
    // both pages go through the same checks.
    for (const auto& [show, row, folder] :
         { std::tuple{ &PreferencesController::showAUPage, "au_location", tmp / "missing AU" },
           std::tuple{ &PreferencesController::showAAXPage, "aax_location", tmp / "missing AAX" } })
    {
        (screen.get()->*show)();
        // The folder does not exist, yet the path appears without the suffix that the content page
        // would add.
        EXPECT_EQ(labelText(row), juce::String(folder.string()));
        EXPECT_NE(labelColour(row), "argb#ffff0000");
        EXPECT_FALSE(button(row, "locationSelector")->isEnabled());
    }
}

TEST_F(LocationPages, DefaultOnTheContentPageStoresAndShowsTheDefaultAfterAnotherChoice)
{
    screen->showContentPathPage();
    const auto chosen = tmp / "elsewhere";
    fs::create_directories(chosen);
    button("default_content_path", "locationSelector")->setProperty("selectedFilePath", juce::String(chosen.string()));
    // Confirms that the stored folder now differs from the default; without that, pressing the
    // button would prove nothing.
    ASSERT_EQ(content->getFullPathName(), juce::String(chosen.string()));

    auto* defaultButton = button("default_content_path", "defaultButton");
    ASSERT_NE(defaultButton, nullptr);
    EXPECT_TRUE(defaultButton->isVisible());
    // The button acts when the property turns true, so the property need not be taken back before
    // the results are checked.
    defaultButton->setProperty("clicked", true);
    EXPECT_EQ(content->getFullPathName(), juce::String(contentDefault.string()));
    EXPECT_EQ(labelText("default_content_path"), juce::String(contentDefault.string()));
    EXPECT_EQ(labelColour("default_content_path"), "argb#ffffffff");
}

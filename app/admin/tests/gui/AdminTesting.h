/*
 * Prepares a screen context for the admin tests and gives them helpers to find, click, fill and
 * read controls by component ID. ScreenTest points the settings folder at a temporary one, builds
 * the context and registers the widget classes, so that a derived fixture can create its screen in
 * its own constructor. The helpers pass a missing control along as null: click and type turn it
 * into a failed assertion, valueOf into a marker text.
 */
#pragma once

#include "app/shell/tests/gui/ShellViews.h"
#include "app/shell/tests/support/MockQuarrowInterface.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/PathSlider.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGCodeEditor.h"
#include "orvane/widgets/SVGFileChooserButton.h"
#include "orvane/widgets/SVGLabel.h"
#include "qwcore/api/ClientInterface.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// What the admin screens' tests share: a real context over a GMock core with every embedded document known,
// and ways to read and drive the screens' controls as a user would.
namespace AdminTesting
{
// A store behind a real payload job: only the calls a test expects are answered.
class MockStore : public qwcore::Api::ClientInterface
{
public:
    // With override, a signature changed in ClientInterface stops the build instead of leaving a
    // mock method that is never called.
    MOCK_METHOD(qwcore::Api::AdminGetLibraryResponse, adminGetLibrary, (std::uint64_t), (override));
    MOCK_METHOD(qwcore::Api::AdminPartUrlResponse, adminGetLibraryFilePartUrl, (std::uint64_t), (override));
    MOCK_METHOD(qwcore::Api::AdminStageManifestResponse, adminStageManifest,
                (const std::vector<qwcore::ManifestFile>&, std::uint64_t, const juce::String&, bool), (override));
    MOCK_METHOD(qwcore::Api::LibraryPayloadResponse, requestLibraryPayload, (std::uint64_t), (override));
    MOCK_METHOD(void, finishLibraryInstall, (std::uint64_t, const juce::String&), (override));
    MOCK_METHOD(qwcore::Api::LibraryResponse, getLibrary, (std::uint64_t), (override));
    MOCK_METHOD(qwcore::Api::PartUrlResponse, getLibraryFilePartUrl, (std::uint64_t, std::uint64_t, std::int32_t),
                (override));
    MOCK_METHOD(qwcore::Api::OrvaneSettingsResponse, getOrvaneSettings, (std::uint64_t), (override));
    MOCK_METHOD(qwcore::Api::HelloResponse, hello, (), (override));
    MOCK_METHOD(qwcore::Api::GetPrivResponse, getPrivileges, (), (override));
    MOCK_METHOD(qwcore::Api::LoginResponse, login, (const juce::String&, const juce::String&), (override));
    MOCK_METHOD(qwcore::Api::LoginResponse, loginFromToken, (const juce::String&), (override));
    MOCK_METHOD(void, pauseLibraryDownload, (std::uint64_t), (override));
    MOCK_METHOD(qwcore::Api::LibrariesResponse, getLibraries, (), (override));
    MOCK_METHOD(qwcore::Api::LibrariesResponse, resetLibrary, (std::uint64_t, bool), (override));
    MOCK_METHOD(void, resumeLibraryDownload, (std::uint64_t), (override));
    MOCK_METHOD(void, startLibraryDownload, (std::uint64_t, qwcore::DownloadType), (override));
    MOCK_METHOD(void, startLibraryInstall, (std::uint64_t), (override));
    MOCK_METHOD(void, updateLibraryDownloadPercentage, (std::uint64_t, std::uint64_t), (override));
    MOCK_METHOD(qwcore::Api::RequestLibraryResponse, requestKilnLibrary, (std::uint64_t), (override));
};

class ScreenTest : public testing::Test
{
protected:
    // The variable is set before the context is built in the body, so whatever reads it from then
    // on gets the temporary folder.
    ScreenTest() : environment("VA_SETTINGS_DIR", (tmp.path() / "Settings").string())
    {
        context = std::make_unique<ShellTesting::MockContext>(core, false);
        context->svgManager->registerClass<Orvane::SVGFileChooserButton>();
        context->svgManager->registerClass<Orvane::PathSlider>();
        ShellTesting::registerShellViews(*context->svgManager);
    }

    // The order of these members matters: environment is initialised from tmp, and on destruction
    // the context goes first and the folder last.
    testsupport::TempFolder tmp;
    testsupport::ScopedEnvironment environment;
    // NiceMock keeps calls that a test has no expectation for from filling the log with warnings.
    std::shared_ptr<testing::NiceMock<MockQuarrowInterface>> core =
        std::make_shared<testing::NiceMock<MockQuarrowInterface>>();
    std::unique_ptr<ShellTesting::MockContext> context;
};

// Runs the message loop until the condition holds or the time is up; answers the condition.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 10000)
{
    // The condition is tested before the first wait, so one that already holds costs no time. The
    // limit counts nominal 10 ms steps, at most 1000 by default, not measured time. The condition
    // runs once more at the end, so it must bear being called repeatedly.
    for (int waited = 0; waited < milliseconds && !condition(); waited += 10)
        Orvane::Testing::runMessageLoopFor(10);
    return condition();
}

// Searches depth first and answers the first match; the root itself is not tested. A null root
// gives null, so lookups can be chained without checks.
template <typename Widget = juce::Component>
Widget* find(juce::Component* root, const juce::String& componentID)
{
    if (root == nullptr)
        return nullptr;
    for (auto* child : root->getChildren())
    {
        // A matching ID on a component of another type does not end the search; it goes on below
        // that child and then among its siblings.
        if (child->getComponentID() == componentID)
            if (auto* widget = dynamic_cast<Widget*>(child))
                return widget;
        if (auto* below = find<Widget>(child, componentID))
            return below;
    }
    return nullptr;
}

// A click as the user makes it: refused by a disabled button, toggling a toggle.
inline void click(juce::Component* component)
{
    auto* button = dynamic_cast<juce::Button*>(component);
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_NE(button, nullptr);
    // triggerClick only posts a message, so the loop has to run before the click's effects can be
    // checked.
    button->triggerClick();
    Orvane::Testing::runMessageLoopFor(20);
}

// Typing into an editable label ends in its "value".
inline void type(juce::Component* field, const juce::String& text)
{
    auto* label = dynamic_cast<Orvane::SVGLabel*>(field);
    ASSERT_NE(label, nullptr);
    label->setProperty("value", text);
}

// The marker keeps a missing control apart from one whose value is empty.
inline juce::String valueOf(juce::Component* control)
{
    auto* object = dynamic_cast<Orvane::SVGClass*>(control);
    return object != nullptr ? object->Orvane::SVGClass::properties["value"].toString() : juce::String("<missing>");
}
} // namespace AdminTesting

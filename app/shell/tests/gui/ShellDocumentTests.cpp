/*
 * Builds the shell's views from the embedded SVG documents and checks that the expected controls
 * can be found in them. Each test fills its own SVG manager, creates a view by name and looks up
 * controls by component ID. A table drives the general test with the view's size and, for each
 * control, a predicate on its class. Two further tests look at the layers of the alert icon and at
 * the text of a cancel button.
 */
#include "app/shell/tests/gui/ShellViews.h"

#include "orvane/svg/SVGClass.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGLabel.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// The embedded documents of the dialogues and the consent screen build views with every control the controllers
// look up, of the widget class they expect.
namespace
{
using Check = std::function<bool(juce::Component*)>;

// Wraps a dynamic_cast in a plain function object, so that one table can hold checks for different
// classes. A class derived from Widget passes as well, and a null component gives false.
template <typename Widget>
Check is()
{
    return [](juce::Component* component) { return dynamic_cast<Widget*>(component) != nullptr; };
}

struct ViewCase
{
    const char* view;
    int width;
    int height;
    // Pairs of component ID and class check. The IDs are case sensitive and differ between
    // documents: one view has "TitleLabel", another "titleLabel".
    std::vector<std::pair<const char*, Check>> controls;
};

TEST(ShellDocuments, EveryViewBuildsWithItsControls)
{
    Orvane::SVGManager manager;
    ShellTesting::registerShellViews(manager);
    const auto label = is<Orvane::SVGLabel>();
    const auto html = is<Orvane::SVGHtml>();
    const auto icon = is<Orvane::SVGDynamicIcon>();
    const auto button = is<Orvane::SVGButton>();
    const std::vector<ViewCase> cases{
        { "AlertDialouge",
          1024,
          760,
          { { "TitleLabel", label }, { "SubTitleLabel", html }, { "DynamicIcon", icon }, { "ActionButton", button } } },
        { "ConfirmationDialog",
          1024,
          760,
          { { "titleLabel", label },
            { "subtitleLabel", html },
            { "cancelButton", button },
            { "actionButton1", button },
            { "actionButton2", button } } },
        { "ErrorDialouge",
          1024,
          760,
          { { "TitleLabel", label },
            { "SubTitleLabel", html },
            { "DynamicIcon", icon },
            { "CancelButton", button },
            { "ActionButton1", button },
            { "ActionButton2", button } } },
        { "LoadingDialouge",
          1024,
          760,
          { { "loadingDial", is<Orvane::ExpressionDial>() }, { "versionLabel", label } } },
        { "SentryConsent",
          1024,
          765,
          { { "TitleLabel", label },
            { "SubTitleLabel", html },
            { "DynamicIcon", icon },
            { "GiveButton", button },
            { "RevokeButton", button } } },
    };
    for (const auto& viewCase : cases)
    {
        SCOPED_TRACE(viewCase.view);
        const auto view = manager.createComponentForGenre(viewCase.view, nullptr);
        // A fatal assertion leaves the whole test, so the views after a missing one are not
        // checked in that run.
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->getWidth(), viewCase.width);
        EXPECT_EQ(view->getHeight(), viewCase.height);
        for (const auto& [id, check] : viewCase.controls)
        {
            // This trace nests inside the view's trace, so a failure message names both the view
            // and the control.
            SCOPED_TRACE(id);
            auto* control = view->findChildWithID(id);
            ASSERT_NE(control, nullptr);
            EXPECT_TRUE(check(control));
            EXPECT_FALSE(control->getBounds().isEmpty());
            // findChildWithID looks at direct children, so the control's bounds are in the view's
            // own coordinates and can be compared with its local bounds. A control at x 1000 with
            // width 50 would fail in a view 1024 wide, because it ends at 1050.
            EXPECT_TRUE(view->getLocalBounds().contains(control->getBounds()));
        }
    }
}

TEST(ShellDocuments, AlertIconHasThreeLayersAndStartsWithTheSecond)
{
    Orvane::SVGManager manager;
    ShellTesting::registerShellViews(manager);
    const auto view = manager.createComponentForGenre("AlertDialouge", nullptr);
    ASSERT_NE(view, nullptr);
    auto* icon = dynamic_cast<Orvane::SVGDynamicIcon*>(view->findChildWithID("DynamicIcon"));
    ASSERT_NE(icon, nullptr);
    // Layers are numbered from zero, so "1" selects the second of the three.
    EXPECT_EQ(icon->Orvane::SVGClass::properties["icon"].toString(), "1");
    for (const auto* layer : { "0", "1", "2" })
        EXPECT_NE(manager.createLayerDrawable(*icon->iconDocument, layer), nullptr) << layer;
    // The first number past the end must give null, which fixes the count at three together with
    // the loop above.
    EXPECT_EQ(manager.createLayerDrawable(*icon->iconDocument, "3"), nullptr);
}

TEST(ShellDocuments, CancelButtonGenreReadsCancel)
{
    Orvane::SVGManager manager;
    ShellTesting::registerShellViews(manager);
    const auto view = manager.createComponentForGenre("ErrorDialouge", nullptr);
    ASSERT_NE(view, nullptr);
    auto* cancel = dynamic_cast<Orvane::SVGButton*>(view->findChildWithID("CancelButton"));
    ASSERT_NE(cancel, nullptr);
    // The label is a separate object of the button and is checked before its text is read.
    ASSERT_NE(cancel->getLabel(), nullptr);
    EXPECT_EQ(cancel->getLabel()->getText(), "CANCEL");
}
} // namespace

// The screens as the window shows them at its default size, checked by what they draw: every text large enough
// to read and standing out from what lies under it, no two controls that take clicks on top of each other, and
// every control inside what its parents show (a dialogue's button cut off by its host cannot be pressed).
#include "app/application/MainContentComponent.h"

#include "app/context/AppScreenFactory.h"
#include "app/screens/NavigationViewController.h"
#include "app/screens/AutoUpdateDialogue.h"
#include "app/screens/LoginController.h"
#include "app/screens/OnboardingController.h"
#include "app/screens/OptimiseViewController.h"
#include "app/screens/PreferencesController.h"
#include "app/screens/ProductViewController.h"
#include "app/screens/QWInstallerBase.h"
#include "app/screens/LibraryFolderScreen.h"
#include "app/shell/AlertDialogue.h"
#include "app/shell/ErrorDialogue.h"
#include "app/shell/QuarrowContext.h"
#include "app/shell/tests/support/QWMockCore.h"
#include "app/shell/tests/support/TestContext.h"

#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/foundation/DebugLog.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/SVGDynamicIcon.h"
#include "orvane/widgets/WidgetBuiltIns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Measured in the pixels of the top component after all scaling, not in the units of the SVG
// documents.
constexpr float smallestTextPixels = 9.0f;
// The least contrast that WCAG asks for with text of normal size at level AA, as the ratio that
// auditContrast() computes.
constexpr double smallestContrast = 4.5;

// Where a component lies in the top component's space.
juce::Rectangle<float> auditAreaIn(const juce::Component& top, const juce::Component& component)
{
    // The conversion goes through the position and the transform of each component in between, so
    // a scaled view gives the size it is drawn at.
    return top.getLocalArea(&component, component.getLocalBounds().toFloat());
}

// The part of the component that its ancestors up to the top let through.
juce::Rectangle<float> auditShownAreaIn(const juce::Component& top, const juce::Component& component)
{
    // Starts with the component's own area and cuts it down by each ancestor in turn. A button
    // that reaches from x 300 to 500 in a holder 400 wide is shown from 300 to 400 only. A
    // component that lies wholly outside gives an empty area.
    auto shown = auditAreaIn(top, component);
    for (auto* parent = component.getParentComponent(); parent != nullptr && parent != &top;
         parent = parent->getParentComponent())
        shown = shown.getIntersection(auditAreaIn(top, *parent));
    return shown.getIntersection(top.getLocalBounds().toFloat());
}

// One hidden or fully transparent ancestor is enough to hide a component. The walk stops before
// the top, whose own visibility does not matter, so a content that is in no window can be checked.
bool auditIsShown(const juce::Component& top, const juce::Component& component)
{
    for (auto* each = &component; each != nullptr && each != &top; each = each->getParentComponent())
        if (!each->isVisible() || each->getAlpha() <= 0.0f)
            return false;
    return true;
}

// What lies in a viewport may be cut off at its edge, because the user can scroll to it. The check
// of cut-off controls leaves such components out.
bool auditIsInsideScroller(const juce::Component& top, const juce::Component& component)
{
    for (auto* each = component.getParentComponent(); each != nullptr && each != &top;
         each = each->getParentComponent())
        if (dynamic_cast<const juce::Viewport*>(each) != nullptr)
            return true;
    return false;
}

// The relative luminance as WCAG defines it: each channel is made linear first and then weighted
// by how bright the eye finds it. Black gives 0 and white gives 1.
double auditLuminance(juce::Colour colour)
{
    const auto channel = [](juce::uint8 value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.getRed()) + 0.7152 * channel(colour.getGreen()) + 0.0722 * channel(colour.getBlue());
}

// The order of the two colours does not matter. Equal colours give 1 and black on white gives 21;
// the 0.05 also keeps the divisor above zero.
double auditContrast(juce::Colour a, juce::Colour b)
{
    const double la = auditLuminance(a), lb = auditLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Builds the path from the outermost ID to the component's own, going past the top component up to
// the root. Components without an ID are left out, so a fault reads like "holder/first".
juce::String auditName(const juce::Component& component)
{
    juce::StringArray path;
    for (auto* each = &component; each != nullptr; each = each->getParentComponent())
        if (each->getComponentID().isNotEmpty())
            path.insert(0, each->getComponentID());
    return path.joinIntoString("/");
}

// One text the screen draws: the component, its text, its font height in its own space and a way to take its
// colour away for a moment (to see what lies under it).
struct AuditText
{
    // The component is not owned, and setColour refers to the same one, so an AuditText may be
    // used only while that component exists.
    juce::Component* component = nullptr;
    juce::String text;
    float fontHeight = 0.0f;
    juce::Colour colour;
    std::function<void(juce::Colour)> setColour;
};

// Gives nothing for components that draw no text of their own. The text may be empty;
// auditRegion() decides what to do then.
std::optional<AuditText> auditTextOf(juce::Component& component)
{
    if (auto* label = dynamic_cast<juce::Label*>(&component))
    {
        // While a label is being edited its text is drawn by the editor inside it, which
        // auditCollect() finds as a component of its own.
        if (label->isBeingEdited())
            return std::nullopt;
        return AuditText{ label, label->getText(), label->getFont().getHeight(),
                          label->findColour(juce::Label::textColourId),
                          [label](juce::Colour c) { label->setColour(juce::Label::textColourId, c); } };
    }
    // The box can be lower than the font, and the text is then drawn at the height of the box, so
    // the smaller of the two counts.
    if (auto* text = dynamic_cast<juce::DrawableText*>(&component))
        return AuditText{ text, text->getText(), std::min(text->getFontHeight(), text->getBoundingBox().getHeight()),
                          text->getColour(), [text](juce::Colour c) { text->setColour(c); } };
    // An editor keeps a colour with each piece of text, so setting its colour ID would not change
    // what is already there. All of the text has to be recoloured.
    if (auto* editor = dynamic_cast<juce::TextEditor*>(&component))
        return AuditText{ editor, editor->getText(), editor->getFont().getHeight(),
                          editor->findColour(juce::TextEditor::textColourId),
                          [editor](juce::Colour c) { editor->applyColourToAllText(c, true); } };
    return std::nullopt;
}

// Only kinds of controls that are known to react to a click count, and only while they let the
// mouse reach them. A plain label does not count, but one that can be edited does. Containers that
// merely pass clicks on to their children are left out, as they would seem to overlap everything
// they lie on.
bool auditTakesClicks(const juce::Component& component)
{
    bool self = false, children = false;
    component.getInterceptsMouseClicks(self, children);
    if (!self)
        return false;
    if (dynamic_cast<const juce::Button*>(&component) != nullptr
        || dynamic_cast<const juce::ComboBox*>(&component) != nullptr
        || dynamic_cast<const juce::Slider*>(&component) != nullptr
        || dynamic_cast<const juce::TextEditor*>(&component) != nullptr)
        return true;
    if (auto* label = dynamic_cast<const juce::Label*>(&component))
        return label->isEditable();
    return false;
}

// Collects the component and everything below it, visible or not, parents before their children.
// The list holds plain pointers, so the tree must not change while it is in use.
void auditCollect(juce::Component& component, std::vector<juce::Component*>& all)
{
    all.push_back(&component);
    for (auto* child : component.getChildren())
        auditCollect(*child, all);
}

// The faults of one text: too small, cut off, or too close in colour to what lies under it.
juce::StringArray auditCheckText(juce::Component& top, juce::Component& component, AuditText& text,
                                 juce::Rectangle<float> shown)
{
    juce::StringArray found;
    const auto whole = auditAreaIn(top, component);
    // The factor between the component's own space and the picture. A label 20 high that is drawn
    // 15 high has the factor 0.75, so its font of 14 is judged as 10.5 px. A height of zero would
    // divide by zero and takes the factor 1.
    const float scale =
        component.getHeight() > 0 ? whole.getHeight() / static_cast<float>(component.getHeight()) : 1.0f;
    const float pixels = text.fontHeight * scale;
    const auto quoted = "\"" + text.text.substring(0, 40) + "\"";
    if (pixels < smallestTextPixels)
        found.add(quoted + " drawn " + juce::String(pixels, 1) + " px high");
    // The text cannot show more than its component's own box, so the smaller of text height and
    // box height is what must be visible. One pixel of difference is put down to rounding.
    if (shown.getHeight() + 1.0f < std::min(pixels, whole.getHeight()))
        found.add(quoted + " cut off (" + juce::String(shown.getHeight(), 1) + " of " + juce::String(pixels, 1)
                  + " px shown)");
    if (!component.isEnabled())
        return found; // a disabled control's text is dimmed on purpose

    // The glyphs are where the picture changes when the text loses its colour; the background is what
    // lies there without it.
    const auto area = shown.getSmallestIntegerContainer();
    // The snapshot is taken of the top component and not of the text's own, so the picture holds
    // whatever lies under or over the text.
    const auto with = top.createComponentSnapshot(area, true, 1.0f);
    const auto colour = text.colour;
    text.setColour(juce::Colours::transparentBlack);
    const auto without = top.createComponentSnapshot(area, true, 1.0f);
    // The colour goes back before the pixels are counted, because the function can return early
    // below and must leave the screen as it found it.
    text.setColour(colour);
    double r = 0, g = 0, b = 0;
    int glyphPixels = 0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto drawn = with.getPixelAt(x, y), under = without.getPixelAt(x, y);
            // The differences of the three channels are added up. Pixels that change by less than
            // 24 in total are faint edges of glyphs and count as background. Text of #333333 on
            // #1e1e1e changes by 3 x 21 = 63, so even dim text is found.
            const int change = std::abs(drawn.getRed() - under.getRed()) + std::abs(drawn.getGreen() - under.getGreen())
                               + std::abs(drawn.getBlue() - under.getBlue());
            if (change < 24)
                continue;
            ++glyphPixels;
            // Only the ground under the glyphs is averaged, so on a picture or a gradient the part
            // where the text lies decides.
            r += under.getRed();
            g += under.getGreen();
            b += under.getBlue();
        }
    // Happens when the text has the colour of its ground, is fully transparent or is covered by
    // something else. Leaving here also avoids the division by zero below.
    if (glyphPixels == 0)
    {
        found.add(quoted + " draws nothing visible");
        return found;
    }
    const auto background =
        juce::Colour(static_cast<juce::uint8>(r / glyphPixels), static_cast<juce::uint8>(g / glyphPixels),
                     static_cast<juce::uint8>(b / glyphPixels));
    // The text is dimmed by its own alpha and by that of each component around it below the top;
    // together they give how strongly it is drawn.
    float alpha = colour.getFloatAlpha();
    for (auto* each = &component; each != nullptr && each != &top; each = each->getParentComponent())
        alpha *= each->getAlpha();
    // The contrast is worked out for the blended colour that is really seen. White at half alpha
    // over black is judged as a mid grey and not as white.
    const auto seen = background.interpolatedWith(colour.withAlpha(1.0f), alpha);
    const double ratio = auditContrast(seen, background);
    if (ratio < smallestContrast)
        found.add(quoted + " contrast " + juce::String(ratio, 2) + ":1 (" + seen.toDisplayString(false) + " on "
                  + background.toDisplayString(false) + ")");
    return found;
}

// Checks what the region (a screen or a dialogue inside the top component) draws; answers one line per fault.
std::vector<std::string> auditRegion(juce::Component& top, juce::Component& region)
{
    // The region only chooses which components are looked at. Positions, clipping and snapshots
    // refer to the top, so a region that its host cuts off is noticed. Controls are gathered
    // during the first pass and compared with each other once all of them are known.
    std::vector<std::string> faults;
    const auto fault = [&faults](const juce::Component& component, const juce::String& what) {
        faults.push_back((auditName(component) + ": " + what).toStdString());
    };
    std::vector<juce::Component*> all;
    auditCollect(region, all);

    std::vector<juce::Component*> controls;
    for (auto* component : all)
    {
        if (!auditIsShown(top, *component))
            continue;
        const auto shown = auditShownAreaIn(top, *component);
        if (auditTakesClicks(*component))
        {
            // A control cut off wholly or in part by what holds it cannot be pressed where it is drawn.
            const auto whole = auditAreaIn(top, *component);
            // An area without size cannot be cut off. The shown part is widened by one pixel, so
            // that rounding from a scaled view does not count as a cut.
            if (!whole.isEmpty() && !auditIsInsideScroller(top, *component) && !shown.expanded(1.0f).contains(whole))
                fault(*component,
                      "control cut off by what holds it (" + whole.toString() + " shown " + shown.toString() + ")");
            // A control of which nothing is shown cannot lie over another one, so it takes no part
            // in the comparison of pairs.
            if (!shown.isEmpty())
                controls.push_back(component);
        }

        auto text = auditTextOf(*component);
        // Less than one pixel leaves nothing to take a snapshot of.
        if (!text || shown.getWidth() < 1.0f || shown.getHeight() < 1.0f)
            continue;
        // A label that is empty now gets its text later (a progress figure, a typed search): it is checked with
        // a sample text, so that the font and colour it will show then are seen now.
        auto* emptyLabel = dynamic_cast<juce::Label*>(component);
        // The pointer stays set only for an enabled label without text. For all others it becomes
        // null, which also marks that nothing has to be put back later.
        if (emptyLabel == nullptr || !emptyLabel->getText().trim().isEmpty() || !emptyLabel->isEnabled())
            emptyLabel = nullptr;
        if (emptyLabel == nullptr && text->text.trim().isEmpty())
            continue;
        if (emptyLabel != nullptr)
        {
            // Set without a notification, so that no listener takes the sample for something the
            // user typed.
            emptyLabel->setText("Sample 42%", juce::dontSendNotification);
            text->text = emptyLabel->getText();
        }
        const auto checkedText = auditCheckText(top, *component, *text, shown);
        // Emptied before the next component is looked at, or the sample would appear in the
        // snapshots taken for the other texts.
        if (emptyLabel != nullptr)
            emptyLabel->setText({}, juce::dontSendNotification);
        for (const auto& each : checkedText)
            fault(*component, each);
    }

    // Each pair is compared once, and the fault is reported under the control that comes first in
    // the tree.
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j)
        {
            auto* a = controls[i];
            auto* b = controls[j];
            // A control may contain another one, like an editable label inside a combo box; that
            // is how it is built and no overlap.
            if (a->isParentOf(b) || b->isParentOf(a))
                continue;
            // The shown parts are compared, so controls that would meet only where a parent hides
            // them are no fault. Two that share just an edge pass through the limit of one pixel
            // below.
            const auto both = auditShownAreaIn(top, *a).getIntersection(auditShownAreaIn(top, *b));
            if (both.getWidth() > 1.0f && both.getHeight() > 1.0f)
                fault(*a, "overlaps " + auditName(*b) + " at " + both.toString());
        }
    return faults;
}

// Searches depth first and gives the first match. A hidden component is not a match itself, but
// its children are still searched.
juce::Component* auditFindById(juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id && root.isVisible())
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = auditFindById(*child, id))
            return found;
    return nullptr;
}

juce::String auditReport(const std::vector<std::string>& faults)
{
    juce::StringArray lines;
    for (const auto& each : faults)
        lines.add(each);
    return lines.joinIntoString("\n");
}
} // namespace

namespace
{
// The window's content at the main window's default size, over the application's screens and a test core.
class ScreenAudit : public ::testing::Test
{
protected:
    // A core that is passed in is used as it is, and the options then have no effect here. The
    // screen factory and the cached images must be in place before the content is built, because
    // building it creates the home screen, which asks for both.
    void start(const juce::StringArray& options, std::shared_ptr<QWMockCore> testCore = nullptr)
    {
        Orvane::installWidgetBuiltIns();
        core = testCore != nullptr ? std::move(testCore) : std::make_shared<QWMockCore>(options);
        context = std::make_unique<ShellTesting::MockContext>(core);
        context->screenFactory = std::make_shared<AppScreenFactory>();
        seedImageCache();
        content = std::make_unique<MainContentComponent>(*context);
        content->setSize(1024, 760);
        // The quit hooks do nothing, so a screen that asks to quit cannot end the test program.
        content->quitNow = [] {};
        content->requestQuit = [] {};
        settle();
    }

    ~ScreenAudit() override
    {
        // The content goes first, while the context and the core still exist. The message loop
        // then runs what was already posted, before the members are destroyed.
        content.reset();
        Orvane::Testing::runMessageLoopFor(20);
    }

    // A fixed time for layouts, fades and posted work to finish; a snapshot taken in the middle of
    // a fade would show too little contrast.
    void settle() { Orvane::Testing::runMessageLoopFor(300); }

    // Every product image the screens ask for is already in the image cache on disk, as after an earlier run:
    // the screens are audited with their pictures in place, and no cell waits for a download that cannot start.
    void seedImageCache()
    {
        juce::Image picture(juce::Image::RGB, 64, 64, false);
        {
            juce::Graphics g(picture);
            g.setGradientFill(juce::ColourGradient(juce::Colour(0xff3a4a5c), 0.0f, 0.0f, juce::Colour(0xff14181e),
                                                   64.0f, 64.0f, false));
            g.fillAll();
        }
        // The picture is encoded once, and the same bytes are written for every product.
        juce::MemoryOutputStream png;
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(picture, png));
        for (const auto& product : core->getOwnedProducts())
        {
            // The name of a cached file depends on the address and on the library's version, so
            // both must be the ones the screens will ask with.
            const auto version = product.getFirstLibrary().internal_version_number;
            for (const int kind : { 1, 2 })
                for (const auto& address : { product.getPackShotUrl(kind), product.getCinemascopeUrl(kind) })
                {
                    const juce::File file(context->imageService.getCachedFile(address, version));
                    // An address for which the service names no file is passed over.
                    if (file.getFullPathName().isNotEmpty())
                    {
                        ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
                        ASSERT_TRUE(file.replaceWithData(png.getData(), png.getDataSize()));
                    }
                }
        }
    }

    // The screens come from the application's own factory, so the home screen must be this class,
    // and the tests can use its tabs and dialogues directly.
    NavigationViewController& home() const
    {
        auto* navigation = dynamic_cast<NavigationViewController*>(content->getHomeScreen());
        EXPECT_NE(navigation, nullptr);
        return *navigation;
    }

    void signIn()
    {
        // The core answers the greeting with success and is signed in already, so the content goes
        // past the login screen to the home screen.
        start({ "--mockMode", "--helloResponse", "true", "--mockIsLoggedIn", "--mockIsAdmin", "--mockAdminPanel",
                "true" });
        // The first-run pages come before the home screen on a first start; this audit looks at them separately.
        if (auto* onboarding = home().getOnboardingController();
            onboarding != nullptr && onboarding->getView() != nullptr)
            home().hideComponent(onboarding->getView(), false);
        settle();
    }

    // Checks the region (the top component unless given) and reports every fault under the name of the screen.
    void expectReadable(const juce::String& screen, juce::Component* region = nullptr)
    {
        ASSERT_NE(content, nullptr);
        auto* shown = region != nullptr ? region : content.get();
        // A hidden region would pass without a single check, since auditRegion() skips what is not
        // shown. It has to be visible before the result means anything.
        ASSERT_TRUE(shown->isShowing() || shown == content.get() || shown->isVisible()) << screen;
        // The content stays the top even when a region is given, so that the hosts around a
        // dialogue count when its controls are cut off.
        const auto faults = auditRegion(*content, *shown);
        EXPECT_TRUE(faults.empty()) << screen << ":\n" << auditReport(faults);
    }

    // Presents an install screen as the product grid and the home screen do: over the home view, centred.
    void present(const std::shared_ptr<QWInstallerBase>& screen)
    {
        ASSERT_NE(screen, nullptr);
        // Holds the screen until the test ends, also after dismiss(), because the home view's
        // animation may still use its view.
        presented.push_back(screen);
        home().showComponent(screen->getView(), false);
        settle();
    }
    void dismiss(const std::shared_ptr<QWInstallerBase>& screen)
    {
        home().hideComponent(screen->getView(), false);
        settle();
    }

    // Waits until the screen the home screen fades in is fully shown.
    bool faded(const std::function<std::shared_ptr<QWInstallerBase>()>& shownScreen)
    {
        // The screen is asked for anew in each round, since it may not exist at first. Being
        // visible is not enough: its alpha must have reached 1 and the animation must have ended.
        // The answer is false after about five seconds, so the caller has to assert it.
        for (int waited = 0; waited < 5000; waited += 20)
        {
            const auto screen = shownScreen();
            if (screen != nullptr && screen->getView() != nullptr && screen->getView()->isVisible()
                && screen->getView()->getAlpha() >= 1.0f && !home().isAnimating(screen->getView()))
            {
                settle();
                return true;
            }
            Orvane::Testing::runMessageLoopFor(20);
        }
        return false;
    }

    // Needs a core with at least one owned product, as front() of an empty list is undefined.
    qwcore::OwnedLibrary firstLibrary() const { return core->getOwnedProducts().front().getFirstLibrary(); }

    // The order matters on the way out: the content refers to the context, and the context uses
    // the core, so they are declared from the innermost dependency outwards.
    std::shared_ptr<QWMockCore> core;
    std::unique_ptr<ShellTesting::MockContext> context;
    std::unique_ptr<MainContentComponent> content;
    std::vector<std::shared_ptr<QWInstallerBase>> presented;
};
} // namespace

TEST_F(ScreenAudit, LoginScreen)
{
    // Without the option that signs the mock core in, the greeting ends at the login screen.
    start({ "--mockMode", "--helloResponse", "true" });
    auto* login = home().getLoginController();
    ASSERT_NE(login, nullptr);
    ASSERT_NE(login->getView(), nullptr);
    expectReadable("login", login->getView());
}

TEST_F(ScreenAudit, EveryTabOfTheSignedInHomeScreen)
{
    signIn();
    for (const auto& tab : home().getTabs())
    {
        // Hidden tabs cannot be reached by the user and are not opened.
        if (tab.hidden)
            continue;
        ASSERT_TRUE(home().showTab(tab.id)) << tab.id;
        settle();
        // The whole content is checked and not just the page, so the tab bar and whatever lies
        // beside the page are covered as well.
        expectReadable("tab " + tab.id);
    }
}

TEST_F(ScreenAudit, EverySettingsPage)
{
    signIn();
    ASSERT_TRUE(home().showTab("preference"));
    settle();
    // The page is created when its tab is shown, so it can be fetched only after showTab().
    auto* preferences = dynamic_cast<PreferencesController*>(home().getCurrentPage().get());
    ASSERT_NE(preferences, nullptr);
    for (auto page :
         { PreferencesController::Page::general, PreferencesController::Page::contentPath,
           PreferencesController::Page::vst2, PreferencesController::Page::vst3, PreferencesController::Page::about,
           PreferencesController::Page::troubleshooting, PreferencesController::Page::crashReporting })
    {
        ASSERT_TRUE(preferences->showPage(static_cast<int>(page)));
        settle();
        expectReadable("settings page " + juce::String(static_cast<int>(page)));
    }
}

TEST_F(ScreenAudit, ProductPage)
{
    signIn();
    auto product = core->getOwnedProducts().front();
    // The page takes the place of a tab's page and is therefore checked with the whole content
    // around it.
    home().showTabController(std::make_shared<ProductViewController>(*context, product));
    settle();
    expectReadable("product page");
}

TEST_F(ScreenAudit, InstallRepairLocateAndOptimiseScreens)
{
    signIn();
    auto& factory = *context->screenFactory;
    const auto library = firstLibrary();
    // The screens for several libraries need at least two, so the mock core must own two products.
    std::vector<qwcore::OwnedLibrary> two{ library, core->getOwnedProducts()[1].getFirstLibrary() };
    // Locating and moving share one factory call and differ in its last argument only.
    const std::vector<std::pair<juce::String, std::shared_ptr<QWInstallerBase>>> screens{
        { "single installer", factory.makeSingleInstaller(*context, library, nullptr) },
        { "multiple installer", factory.makeMultiInstaller(*context, two) },
        { "basic installer", factory.makeBasicInstaller(*context, library) },
        { "locate", factory.makeLocateLibrary(*context, library, 0) },
        { "move", factory.makeLocateLibrary(*context, library, 1) },
        { "repair", factory.makeRepair(*context, library, 0) },
        { "multiple repair", factory.makeMultiRepair(*context, two) },
    };
    for (const auto& [name, screen] : screens)
    {
        present(screen);
        expectReadable(name, screen->getView());
        // Taken away before the next screen comes, or the two would lie on top of each other and
        // their controls would be reported as overlapping.
        dismiss(screen);
    }
    auto optimise = factory.makeOptimise(*context, library);
    ASSERT_NE(optimise, nullptr);
    // This screen gets its state set up before it is shown; the ones above are presented as the
    // factory makes them.
    optimise->setupDefaultState();
    present(optimise);
    expectReadable("optimise", optimise->getView());
}

TEST_F(ScreenAudit, AnAlertRaisedFromAScreenShowsItsButton)
{
    signIn();
    const auto library = firstLibrary();
    for (const auto& screen : { context->screenFactory->makeLocateLibrary(*context, library, 0),
                                context->screenFactory->makeSingleInstaller(*context, library, nullptr) })
    {
        present(screen);
        screen->showFailedToSetInstallLocationError("The library was relocated successfully.");
        settle();
        // Searched from the content down, because the screen decides where its alert is placed.
        // The ID must match the one in the SVG document letter for letter.
        auto* alert = auditFindById(*content, "AlertDialouge");
        ASSERT_NE(alert, nullptr);
        expectReadable("alert over a screen", alert);
        dismiss(screen);
    }
}

TEST_F(ScreenAudit, TheWindowsAlerts)
{
    signIn();
    content->showSomethingWentWrongView("The store could not be reached.", false);
    settle();
    ASSERT_NE(content->getAlertDialogue(), nullptr);
    expectReadable("something went wrong", content->getAlertDialogue()->getView());
    context->quitGuardText = "download";
    // Set before the dialogue is opened, as it closes by itself when the context no longer reports
    // running work.
    context->quitGuardActive = true;
    content->setupErrorDialogue(context->quitGuardText);
    settle();
    ASSERT_NE(content->getErrorDialogue(), nullptr);
    expectReadable("quit guard", content->getErrorDialogue()->getView());
}

// A core whose update never starts: the self-update screen keeps what it shows while its download begins,
// instead of giving way at once to the error of a download from an address where nothing listens.
class HeldUpdateCore : public QWMockCore
{
public:
    using QWMockCore::QWMockCore;
    std::shared_ptr<qwcore::SelfUpdate> makeSelfUpdate(const qwcore::AppUpdate&) override { return nullptr; }
};

TEST_F(ScreenAudit, SelfUpdateScreen)
{
    const juce::StringArray options{ "--mockMode", "--helloResponse", "update" };
    // The options go to the core here; start() takes the finished core and does not use them
    // again.
    start(options, std::make_shared<HeldUpdateCore>(options));
    ASSERT_NE(content->getAutoUpdateDialogue(), nullptr);
    expectReadable("self-update", content->getAutoUpdateDialogue()->getView());
}

TEST_F(ScreenAudit, AdminTools)
{
    signIn();
    home().presentHDDBuilder({ 7 });
    // The builder is faded in, so its texts reach their full contrast only after the fade.
    ASSERT_TRUE(faded([this] { return home().getHddBuilder(); }));
    expectReadable("hard-drive builder", home().getHddBuilder()->getView());
    // Hidden before the second builder opens, so that only one of them lies over the home screen.
    home().hideComponent(home().getHddBuilder()->getView(), false);
    home().presentPayloadBuilder({ 5 });
    ASSERT_TRUE(faded([this] { return home().getPayloadBuilder(); }));
    expectReadable("prepare payload", home().getPayloadBuilder()->getView());
}

// Every combo box document carries the eight frame pieces its widget draws the open list with.
TEST(ScreenDocuments, EveryComboBoxBuildsWithoutAMissingLayer)
{
    Orvane::SVGManager manager;
    MainContentComponent::setupSVGManager(manager);
    juce::StringArray logged;
    // While the sink exists it receives the lines of the debug log, which is where a missing layer
    // is reported; the component would still be created without it.
    const Orvane::ScopedDebugLogSink sink([&logged](const juce::String& line) { logged.add(line); });
    for (const auto* genre : { "SettingsComboBox", "ProductSortComboBox", "FileManagementComboBox" })
    {
        // Cleared for each document, so the lines printed on a failure belong to the one that is
        // named.
        logged.clear();
        EXPECT_NE(manager.createComponentForGenre(genre, nullptr), nullptr) << genre;
        EXPECT_TRUE(logged.isEmpty()) << genre << ":\n" << logged.joinIntoString("\n");
    }
}

// The alert icons: 0 (what errors and warnings pass) a neutral alert sign, 1 a warning, 2 an error. Each of them
// is mirror-symmetric, which a success tick is not, and no two are alike.
TEST(ScreenDocuments, AlertIconsAreAlertWarningAndErrorNeverATick)
{
    Orvane::SVGManager manager;
    MainContentComponent::setupSVGManager(manager);
    const auto view = manager.createComponentForGenre("AlertDialouge", nullptr);
    ASSERT_NE(view, nullptr);
    auto* icon = dynamic_cast<Orvane::SVGDynamicIcon*>(view->findChildWithID("DynamicIcon"));
    ASSERT_NE(icon, nullptr);
    std::vector<juce::Image> pictures;
    for (const auto* layer : { "0", "1", "2" })
    {
        // Each layer is drawn straight from the icon's document, without asking the widget to
        // switch, so all three can be compared side by side.
        const auto drawable = manager.createLayerDrawable(*icon->iconDocument, layer);
        ASSERT_NE(drawable, nullptr) << layer;
        // Starts fully transparent, so the alpha alone tells where the icon has ink.
        juce::Image picture(juce::Image::ARGB, 100, 100, true);
        {
            juce::Graphics g(picture);
            drawable->drawWithin(g, picture.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        }
        int inked = 0, unmatched = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
            {
                const bool here = picture.getPixelAt(x, y).getAlpha() > 128;
                inked += here ? 1 : 0;
                // Column x is compared with column 99 - x, so 0 with 99 and 49 with 50. A pixel
                // without a partner is counted twice, once from either side.
                unmatched += here != (picture.getPixelAt(99 - x, y).getAlpha() > 128) ? 1 : 0;
            }
        // An empty picture would be perfectly symmetric, so there has to be some ink before the
        // next check says anything.
        EXPECT_GT(inked, 300) << layer;
        // Up to a twentieth is allowed for smoothed edges: with 1000 inked pixels fewer than 50
        // may lack their partner.
        EXPECT_LT(unmatched, inked / 20) << "icon " << layer << " is not mirror-symmetric";
        pictures.push_back(picture);
    }
    for (std::size_t i = 0; i < pictures.size(); ++i)
        for (std::size_t j = i + 1; j < pictures.size(); ++j)
        {
            int differing = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x)
                    differing += (pictures[i].getPixelAt(x, y).getAlpha() > 128)
                                 != (pictures[j].getPixelAt(x, y).getAlpha() > 128);
            // Only the shapes are compared and not the colours, so two icons that differ in colour
            // alone would fail here.
            EXPECT_GT(differing, 300) << "icons " << i << " and " << j;
        }
}

// The checks themselves, on a small document with one fault of each kind: two buttons on top of each other, a
// button its parent cuts off, a dim text and a tiny one.
TEST(ScreenAuditChecks, FindOverlapCutOffDimAndTinyTexts)
{
    Orvane::SVGManager manager;
    MainContentComponent::setupSVGManager(manager);
    manager.registerGenres(R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" version="1.1" id="AuditFixtureView::class:Generic" width="600" height="200" viewBox="0 0 600 200">
  <rect id="background" x="0" y="0" width="600" height="200" fill="#1e1e1e"/>
  <g id="first::genre:PrimaryButton"><rect x="10" y="10" width="200" height="48" fill="none"/></g>
  <g id="second::genre:PrimaryButton"><rect x="150" y="10" width="200" height="48" fill="none"/></g>
  <g id="outside::genre:PrimaryButton"><rect x="450" y="140" width="140" height="48" fill="none"/></g>
  <g id="dim::genre:Label::vAlign:middle::value:Dim_x20_text">
    <g id="text"><rect x="10" y="80" width="300" height="24" fill="none"/>
      <text x="10" y="97" font-family="ProximaNova-Regular" font-size="14" fill="#333333">Dim</text></g>
  </g>
  <g id="tiny::genre:Label::vAlign:middle::value:Tiny_x20_text">
    <g id="text"><rect x="10" y="110" width="300" height="10" fill="none"/>
      <text x="10" y="118" font-family="ProximaNova-Regular" font-size="6" fill="#ffffff">Tiny</text></g>
  </g>
</svg>)");
    juce::Component top;
    top.setSize(1024, 760);
    // The button named outside begins at x 450, beyond the holder's 400, so nothing of it is
    // shown. It must be reported as cut off, although it never enters the comparison of overlaps.
    juce::Component holder; // shows only the view's first 400 x 160
    holder.setBounds(0, 0, 400, 160);
    top.addAndMakeVisible(holder);
    auto view = manager.createComponentForGenre("AuditFixtureView", nullptr);
    ASSERT_NE(view, nullptr);
    holder.addAndMakeVisible(*view);
    const auto faults = auditReport(auditRegion(top, *view));
    // The buttons cover x 10 to 210 and 150 to 350, so 60 pixels are shared. The pair is named
    // once, beginning with the first.
    EXPECT_TRUE(faults.contains("first: overlaps") && faults.contains("second")) << faults;
    EXPECT_TRUE(faults.contains("outside: control cut off")) << faults;
    // The text of #333333 on #1e1e1e has a contrast of about 1.3:1, far below 4.5. The label shows
    // its value, "Dim text", and not the shorter text drawn in the document.
    EXPECT_TRUE(faults.contains("dim: \"Dim text\" contrast")) << faults;
    // The font of 6 is drawn without scaling and stays under the 9 pixels required; its white
    // colour makes sure that the size is the reason.
    EXPECT_TRUE(faults.contains("tiny: \"Tiny text\" drawn")) << faults;
    // The counter-check: this button lies wholly inside the holder, so a check that reported
    // everything would fail here.
    EXPECT_FALSE(faults.contains("first: control cut off")) << faults;
}

/*
 * Drives the location page and the multi-page onboarding screen through their real controls and
 * checks the result by reading widget properties back. Page builds one location page and records
 * what its handlers receive; the Onboarding fixture supplies the mock context and real folders on
 * disk. Sequence builds on both, handing several pages to an OnboardingController and counting
 * completions. Controls are found by string ID, so the tests depend on the IDs in the SVG as well
 * as on the C++ code.
 */
#include "app/screens/OB_LocationSelector.h"
#include "app/screens/OnboardingController.h"
#include "app/screens/tests/gui/ScreenContext.h"

#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGFileChooserButton.h"
#include "orvane/widgets/SVGFlexBox.h"
#include "orvane/widgets/SVGLabel.h"
#include "orvane/widgets/SVGPageSwitcher.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using ScreenTesting::click;
using ScreenTesting::waitFor;
using ::testing::NiceMock;

namespace
{
// Looks a control up by ID and casts it to the expected widget type. A null view, an unknown ID
// and a widget of another type all end in the same exception, so callers can use the returned
// reference without a null check.
template <typename Widget>
Widget& onboardingFind(juce::Component* view, const juce::String& id)
{
    auto* widget = view != nullptr ? dynamic_cast<Widget*>(view->findChildWithID(id)) : nullptr;
    if (widget == nullptr)
        throw std::runtime_error(("no control " + id).toStdString());
    return *widget;
}

juce::var valueOf(Orvane::SVGClass& widget, const char* key = "value") { return widget.properties[key]; }

// One location page with its handlers recorded, the way the presenter sets one up.
struct Page
{
    // The handlers capture this, so a Page must stay at its address while the page can still call
    // them. That is why Sequence keeps its Pages behind shared_ptr instead of storing them by
    // value in a vector.
    Page(QuarrowContext& context, const juce::String& path)
        : page(std::make_shared<OB_LocationSelector>(context, "Content", "Where your libraries go", "Location", path))
    {
        view = page->getView();
        // Handlers go in before setupView() so that a folder accepted during setup is recorded
        // too. A valid starting path is expected in reported as soon as the constructor returns.
        page->setLocationChangedHandler([this](const juce::String& folder) { reported.add(folder); });
        page->setDefaultButtonHandler([this] { ++defaultPresses; });
        page->setupView();
    }

    Orvane::SVGFileChooserButton& selector()
    {
        return onboardingFind<Orvane::SVGFileChooserButton>(view, "locationSelector");
    }
    juce::String selectorText() { return valueOf(*selector().getLabel()).toString(); }
    juce::String selectorColour() { return valueOf(*selector().getLabel(), "textColour").toString(); }

    // The customer picks a folder in the chooser.
    void choose(const juce::File& folder)
    {
        // Replaces the folder dialog with a stub that answers from inside launch(), so no dialog
        // opens and nobody has to respond. The folder is captured by value because the factory
        // outlives this call.
        selector().chooserFactory = [folder] {
            struct Chooser : Orvane::SVGFileChooserButton::FolderChooser
            {
                explicit Chooser(juce::File result) : chosen(std::move(result)) {}
                void launch(const Orvane::SVGFileChooserButton::ChooserRequest&,
                            std::function<void(const juce::File&)> onResult) override
                {
                    onResult(chosen);
                }
                juce::File chosen;
            };
            return std::make_unique<Chooser>(folder);
        };
        click(&selector());
    }

    std::shared_ptr<OB_LocationSelector> page;
    // Plain pointer into the page's view; the shared_ptr above keeps the page itself alive.
    juce::Component* view = nullptr;
    juce::StringArray reported;
    int defaultPresses = 0;
};

// Members are destroyed in reverse order, so the context goes before the mock core it was made
// from, and the temporary folder goes last.
struct Onboarding : ::testing::Test
{
    // Creates the directory as well as naming it, because the page accepts only paths that exist
    // as folders. Tests that need a missing path build the juce::File directly instead.
    juce::File folder(const char* name)
    {
        const auto file = juce::File(temp.path().string()).getChildFile(name);
        file.createDirectory();
        return file;
    }

    testsupport::TempFolder temp;
    std::shared_ptr<NiceMock<MockQuarrowInterface>> core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    std::unique_ptr<ShellTesting::MockContext> context = ScreenTesting::makeContext(core);
};

TEST_F(Onboarding, AnEmptyPathAsksForALocationAndLeavesThePageIncomplete)
{
    Page page(*context, "");
    EXPECT_EQ(page.selectorText(), "Click here to select location");
    EXPECT_EQ(page.selectorColour(), "argb#ffff0000");
    EXPECT_FALSE(page.page->canProceed());
    EXPECT_TRUE(page.reported.isEmpty());
    EXPECT_EQ(valueOf(onboardingFind<Orvane::SVGLabel>(page.view, "titleLabel")).toString(), "Content");
    EXPECT_EQ(valueOf(onboardingFind<Orvane::SVGLabel>(page.view, "subtitleLabel")).toString(),
              "Where your libraries go");
    EXPECT_EQ(valueOf(onboardingFind<Orvane::SVGLabel>(page.view, "locationLabel")).toString(), "Location");
}

TEST_F(Onboarding, AnExistingFolderMakesThePageCompleteAtOnce)
{
    const auto content = folder("Content");
    Page page(*context, content.getFullPathName());
    EXPECT_TRUE(page.page->canProceed());
    // Comparing the whole array also proves that the folder was reported exactly once.
    EXPECT_EQ(page.reported, juce::StringArray(content.getFullPathName()));
    EXPECT_EQ(page.selectorText(), content.getFullPathName());
    EXPECT_EQ(page.selectorColour(), "argb#ffffffff");
    EXPECT_EQ(valueOf(page.selector(), "initialPath").toString(), content.getFullPathName());
}

TEST_F(Onboarding, AChosenFolderIsTakenAndAMissingOneOrAFileIsOnlyShown)
{
    Page page(*context, "");
    const auto first = folder("First");
    page.choose(first);
    // These two are ASSERTs because the loop below is meaningful only if First was really
    // accepted.
    ASSERT_TRUE(page.page->canProceed());
    ASSERT_EQ(page.reported, juce::StringArray(first.getFullPathName()));

    const auto aFile = juce::File(temp.path().string()).getChildFile("plain.txt");
    ASSERT_TRUE(aFile.replaceWithText("not a folder"));
    // Each refused path changes the label text and colour only. After both passes reported still
    // holds just First, and the page can still proceed on it.
    for (const auto& refused : { juce::File(temp.path().string()).getChildFile("Missing"), aFile })
    {
        page.choose(refused);
        EXPECT_EQ(page.selectorText(), refused.getFullPathName() + " [DOES NOT EXIST]");
        EXPECT_EQ(page.selectorColour(), "argb#ffff0000");
        EXPECT_TRUE(page.page->canProceed());
        EXPECT_EQ(page.reported, juce::StringArray(first.getFullPathName())); // the earlier folder stays in force
        EXPECT_EQ(valueOf(page.selector(), "initialPath").toString(), first.getFullPathName());
    }

    // The presenter's default goes through the same check.
    const auto fallback = folder("Default");
    page.page->setSelectedFilePath(fallback.getFullPathName());
    // Index 1 because First is entry 0 and neither refused path added an entry.
    EXPECT_EQ(page.reported[1], fallback.getFullPathName());
    click(&onboardingFind<Orvane::SVGButton>(page.view, "defaultButton"));
    EXPECT_EQ(page.defaultPresses, 1);
}

TEST_F(Onboarding, APageWithoutASubtitleStillWorks)
{
    // Registers a layout without a subtitleLabel, and does so before the Page is built so that the
    // new view picks it up. The part of each id before the double colon is the name the lookups
    // use, as in titleLabel.
    context->svgManager->registerGenres(
        R"(<svg xmlns="http://www.w3.org/2000/svg" id="LocationSelector::class:Generic" width="600" height="300">
  <g id="titleLabel::genre:Label"><g id="text"><rect x="0" y="0" width="600" height="30" fill="none"/>
    <text x="0" y="20" font-family="DejaVu Sans" font-size="14" fill="#ffffff">T</text></g></g>
  <g id="locationLabel::genre:Label"><g id="text"><rect x="0" y="40" width="600" height="30" fill="none"/>
    <text x="0" y="60" font-family="DejaVu Sans" font-size="14" fill="#ffffff">L</text></g></g>
  <g id="locationSelector::genre:InstallerFilepathLocationButton"><rect x="0" y="80" width="600" height="44" fill="none"/></g>
  <g id="defaultButton::genre:SecondaryButton"><rect x="0" y="140" width="280" height="48" fill="none"/></g>
</svg>)");
    const auto content = folder("Content");
    Page page(*context, content.getFullPathName());
    EXPECT_EQ(page.view->findChildWithID("subtitleLabel"), nullptr);
    EXPECT_TRUE(page.page->canProceed());
    EXPECT_EQ(valueOf(onboardingFind<Orvane::SVGLabel>(page.view, "titleLabel")).toString(), "Content");
}

// Runs a controller over a list of Pages. The tests keep the Page objects so they can complete a
// page while the controller is showing it.
struct Sequence : Onboarding
{
    void start(std::vector<std::shared_ptr<Page>> pagesToShow)
    {
        pages = std::move(pagesToShow);
        std::vector<std::shared_ptr<OnboardingPage>> forController;
        for (auto& page : pages)
            forController.push_back(page->page);
        screen = std::make_unique<OnboardingController>(*context, forController);
        // Counts calls instead of setting a flag, so a second, unwanted completion would also show
        // up.
        screen->setCompletionHandler([this] { ++completed; });
        Orvane::Testing::runMessageLoopFor(20);
    }

    Orvane::SVGButton& next() { return onboardingFind<Orvane::SVGButton>(screen->getView(), "nextButton"); }
    Orvane::SVGButton& back() { return onboardingFind<Orvane::SVGButton>(screen->getView(), "previousButton"); }
    juce::String nextText() { return valueOf(next(), "label").toString(); }
    bool nextEnabled() { return next().isEnabled(); }
    // Waits for the button's fade to end first; reading the alpha midway would give a value
    // between 0 and 1.
    float backAlpha()
    {
        waitFor([this] { return !screen->isAnimating(&back()); });
        return back().getAlpha();
    }
    // The page whose dot is lit; -1 when none or several.
    int litDot()
    {
        auto& dots = onboardingFind<Orvane::SVGPageSwitcher>(screen->getView(), "progressSelector");
        int lit = -1;
        // The first lit dot stores its index and any further one turns the result into -2, which
        // then sticks. With dots 0 and 1 lit, lit goes -1, 0, -2 and the function returns -1.
        for (int i = 0; i < dots.getNumCells(); ++i)
            if (auto* dot = dynamic_cast<juce::Button*>(dots.getCell(i)); dot != nullptr && dot->getToggleState())
                lit = lit == -1 ? i : -2;
        return lit < 0 ? -1 : lit;
    }

    std::vector<std::shared_ptr<Page>> pages;
    std::unique_ptr<OnboardingController> screen;
    int completed = 0;
};

// A lone page is both first and last, so the button reads FINISH at once and BACK stays invisible.
// FINISH is shown even while the page is incomplete; pressing it then does nothing.
TEST_F(Sequence, ASinglePageFinishesFromTheStartWithoutBack)
{
    start({ std::make_shared<Page>(*context, "") });
    EXPECT_EQ(valueOf(onboardingFind<Orvane::SVGLabel>(screen->getView(), "titleLabel")).toString(),
              "Welcome to the Veltrane Audio App, let's get set up!");
    EXPECT_EQ(nextText(), "FINISH");
    EXPECT_EQ(backAlpha(), 0.0f);

    click(&next()); // the page is not complete yet
    EXPECT_EQ(completed, 0);
    pages[0]->page->setSelectedFilePath(folder("Content").getFullPathName());
    click(&next());
    EXPECT_EQ(completed, 1);
}

TEST_F(Sequence, TwoPagesGoForwardFromACompletePageAndFinishOnlyWhenBothAre)
{
    // The first page starts complete and the second empty, so NEXT works immediately while FINISH
    // has to wait for a folder.
    start({ std::make_shared<Page>(*context, folder("Content").getFullPathName()),
            std::make_shared<Page>(*context, "") });
    auto& area = onboardingFind<Orvane::SVGFlexBox>(screen->getView(), "dynamicArea");
    ASSERT_EQ(area.getNumCells(), 2);
    EXPECT_EQ(area.getCell(0), pages[0]->view);
    EXPECT_EQ(nextText(), "NEXT");
    EXPECT_TRUE(nextEnabled());
    EXPECT_EQ(litDot(), 0);

    // BACK on the first page changes nothing.
    click(&back());
    EXPECT_EQ(nextText(), "NEXT");
    EXPECT_EQ(litDot(), 0);
    EXPECT_EQ(backAlpha(), 0.0f);

    click(&next());
    EXPECT_EQ(completed, 0); // reaching the last page does not finish
    EXPECT_EQ(nextText(), "FINISH");
    EXPECT_EQ(litDot(), 1);
    EXPECT_EQ(backAlpha(), 1.0f);

    click(&next()); // the second page is not complete
    EXPECT_EQ(completed, 0);
    pages[1]->page->setSelectedFilePath(folder("Plugins").getFullPathName());
    click(&next());
    EXPECT_EQ(completed, 1);

    // Completing does not lock the screen: BACK still returns to the first page and restores NEXT.
    click(&back());
    EXPECT_EQ(nextText(), "NEXT");
    EXPECT_EQ(litDot(), 0);
    EXPECT_EQ(backAlpha(), 0.0f);
}

TEST_F(Sequence, NextWaitsForTheFirstPageAndTheDotsIgnoreClicks)
{
    start({ std::make_shared<Page>(*context, ""), std::make_shared<Page>(*context, "") });
    EXPECT_FALSE(nextEnabled());
    click(&next());
    EXPECT_EQ(litDot(), 0);

    auto& dots = onboardingFind<Orvane::SVGPageSwitcher>(screen->getView(), "progressSelector");
    bool clickable = false, childClicks = false;
    // Fills two flags, one for the switcher itself and one for its children. The second matters
    // because the dots are child buttons that could otherwise take clicks themselves.
    dots.getInterceptsMouseClicks(clickable, childClicks);
    EXPECT_FALSE(clickable);
    EXPECT_FALSE(childClicks);

    // Choosing a folder has to enable NEXT on the page already showing, with no navigation in
    // between.
    pages[0]->choose(folder("Content"));
    EXPECT_TRUE(nextEnabled());
}
} // namespace

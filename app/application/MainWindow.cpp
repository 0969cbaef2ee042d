#include "app/application/MainWindow.h"

#include "app/shell/MainMenu.h"
#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"

#include <algorithm>

namespace
{
constexpr int designWidth = 1024;
constexpr int designHeight = 760;
}

void MainWindow::Constrainer::checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                          const juce::Rectangle<int>& limits, bool isStretchingTop,
                                          bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    auto content = windowParts.subtractedFrom(bounds);
    juce::ComponentBoundsConstrainer::checkBounds(content, windowParts.subtractedFrom(previousBounds),
                                                  windowParts.subtractedFrom(limits), isStretchingTop, isStretchingLeft,
                                                  isStretchingBottom, isStretchingRight);
    bounds = windowParts.addedTo(content);
}

MainWindow::Holder::Holder(QuarrowContext& context, int width, int height,
                           MainContentComponent::HomeScreenMaker makeHome)
    : content(context, std::move(makeHome)),
      designWidth(width),
      designHeight(height)
{
    addAndMakeVisible(content);
    setSize(designWidth, designHeight);
    setAccessible(false);
}

void MainWindow::Holder::paint(juce::Graphics& g) { g.fillAll(juce::Colour(38, 38, 38)); }

void MainWindow::Holder::resized()
{
    const float sx = static_cast<float>(getWidth()) / static_cast<float>(designWidth);
    const float sy = static_cast<float>(getHeight()) / static_cast<float>(designHeight);
    const auto display = getParentMonitorArea();
    const bool heightIsShorter = display.getHeight() < display.getWidth();
    const int shorterSide = heightIsShorter ? display.getHeight() : display.getWidth();
    const int extent = heightIsShorter ? getHeight() : getWidth();
    auto* window = findParentComponentOfClass<juce::ResizableWindow>();
    const bool fullScreen = window != nullptr && window->isFullScreen();

    if (extent >= shorterSide || fullScreen)
    {
        // Uniform scale, centred: dark fill around the design.
        content.setTransform({});
        content.setBounds(0, 0, designWidth, designHeight);
        const float scale = std::min(sx, sy);
        const float left = (static_cast<float>(getWidth()) - static_cast<float>(designWidth) * scale) / 2.0f;
        const float top = (static_cast<float>(getHeight()) - static_cast<float>(designHeight) * scale) / 2.0f;
        content.setTransform(juce::AffineTransform::scale(scale).translated(left, top));
        return;
    }
    content.setTransform({});
    content.setBounds(0, 0, designWidth, designHeight);
    content.setTransform(juce::AffineTransform::scale(sx, sy));
}

MainWindow::MainWindow(QuarrowContext& contextToUse, const juce::String& name,
                       MainContentComponent::HomeScreenMaker makeHome)
    : juce::DocumentWindow(
        name, juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::allButtons, false),
      context(contextToUse)
{
    requestQuit = [] {
        if (auto* application = juce::JUCEApplication::getInstance())
            application->systemRequestedQuit();
    };
    // Styled, filled and sized before it is put on the display, and put there once: a change of title bar or
    // resizability afterwards makes the window system's window again, and sizing it while the window manager
    // is still framing it makes the size depend on which comes first.
    setUsingNativeTitleBar(true);
    setResizable(true, true);
    // The main menu lives in the window's own bar, above the content: it is there before the window sizes
    // itself to the content.
    registerMainMenuWindow(this);
    setContentOwned(new Holder(context, designWidth, designHeight, std::move(makeHome)), true);
    constrainer = std::make_unique<Constrainer>();
    setConstrainer(constrainer.get());
    updateLimits();

    const auto saved = context.core->getWindowBounds();
    const bool hasSaved = saved.getX() != 0 || saved.getY() != 0 || saved.getWidth() != 0 || saved.getHeight() != 0;
    if (hasSaved)
        centreWithSize(saved.getWidth(), saved.getHeight());
    else
        centreWithSize(getWidth(), getHeight());
    // A saved size within the limits comes back exactly as it was closed (a size the window manager gave it may
    // differ a little from the content's ratio); any other is brought within them.
    if (!hasSaved || !fitsLimits(getBounds()))
        setBoundsConstrained(getBounds());

    addToDesktop();
    setVisible(true);
}

bool MainWindow::fitsLimits(juce::Rectangle<int> bounds) const
{
    if (constrainer == nullptr)
        return false;
    const auto content = constrainer->windowParts.subtractedFrom(bounds);
    return content.getWidth() >= constrainer->getMinimumWidth()
           && content.getHeight() >= constrainer->getMinimumHeight()
           && content.getWidth() <= constrainer->getMaximumWidth()
           && content.getHeight() <= constrainer->getMaximumHeight() && getParentMonitorArea().contains(bounds);
}

MainWindow::~MainWindow()
{
    registerMainMenuWindow(nullptr);
    setMenuBar(nullptr);
    clearContentComponent();
}

MainContentComponent* MainWindow::getMainContent() const
{
    auto* holder = dynamic_cast<Holder*>(getContentComponent());
    return holder != nullptr ? &holder->content : nullptr;
}

double MainWindow::aspectRatioFor(juce::Rectangle<int> displayArea)
{
    const float designRatio = static_cast<float>(designWidth) / static_cast<float>(designHeight);
    if (displayArea.getHeight() <= 0)
        return static_cast<double>(designRatio);
    const float ratio = static_cast<float>(displayArea.getWidth()) / static_cast<float>(displayArea.getHeight());
    if (displayArea.getHeight() > displayArea.getWidth() || ratio > designRatio)
        return static_cast<double>(designRatio);
    return static_cast<double>(ratio);
}

void MainWindow::updateLimits()
{
    if (constrainer == nullptr)
        return;
    constrainer->windowParts = getContentComponentBorder();
    const auto display = getParentMonitorArea();
    if (display == lastDisplayArea)
        return;
    lastDisplayArea = display;
    constrainer->setMinimumSize(designWidth / 2, designHeight / 2);
    constrainer->setMaximumSize(display.getWidth() - constrainer->windowParts.getLeftAndRight(),
                                display.getHeight() - constrainer->windowParts.getTopAndBottom());
    constrainer->setMinimumOnscreenAmounts(0xffff, 0xffff, 0xffff, 0xffff);
    constrainer->setFixedAspectRatio(aspectRatioFor(display));
}

void MainWindow::moved()
{
    juce::DocumentWindow::moved();
    updateLimits();
}

void MainWindow::closeButtonPressed()
{
    // Only the close button keeps the size for the next start; a quit from the menu does not.
    context.core->setWindowBounds(getScreenBounds());
    if (requestQuit)
        requestQuit();
}

#pragma once

#include "app/application/MainContentComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class QuarrowContext;

// The application's only window. It hosts a design surface of 1024 by 760 (the holder), which scales the main
// content to the window's size; the window keeps close to the design's proportions, stays wholly on its display,
// reopens at the size it had when its close button was last pressed, and turns that button into a quit request
// that the quit guard may stop.
class MainWindow : public juce::DocumentWindow
{
public:
    // The limits and the aspect ratio are those of the content: the window's own parts around it (its menu
    // bar, which the window carries here instead of the system) are added on top.
    class Constrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                         const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                         bool isStretchingBottom, bool isStretchingRight) override;

        juce::BorderSize<int> windowParts;
    };

    class Holder : public juce::Component
    {
    public:
        Holder(QuarrowContext& context, int designWidth, int designHeight,
               MainContentComponent::HomeScreenMaker makeHome = {});
        void paint(juce::Graphics& g) override;
        void resized() override;

        MainContentComponent content;
        const int designWidth;
        const int designHeight;
    };

    MainWindow(QuarrowContext& context, const juce::String& name, MainContentComponent::HomeScreenMaker makeHome = {});
    ~MainWindow() override;

    void moved() override;
    void closeButtonPressed() override;
    void updateLimits();

    MainContentComponent* getMainContent() const;
    Constrainer* getWindowConstrainer() const { return constrainer.get(); }

    // The aspect ratio the window keeps on a display of that size.
    static double aspectRatioFor(juce::Rectangle<int> displayArea);

    // The close button's quit request; tests replace it.
    std::function<void()> requestQuit;

private:
    // Whether the window's bounds keep the size limits and lie wholly on the display.
    bool fitsLimits(juce::Rectangle<int> bounds) const;

    std::unique_ptr<Constrainer> constrainer;
    juce::Rectangle<int> lastDisplayArea;
    QuarrowContext& context;
};

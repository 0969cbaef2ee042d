#include "orvane/instrument/AutoArrangerLayout.h"

#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/SVGButton.h"

namespace Orvane
{
namespace
{
const juce::Identifier instrumentsKey{ "instruments" };
const juce::Identifier buttonGenreKey{ "buttonGenre" };
const juce::Identifier switchGenreKey{ "switchGenre" };
const juce::Identifier lineColourKey{ "lineColour" };
const juce::Identifier activeColourKey{ "activeColour" };
const juce::Identifier listenKey{ "listen" };
const juce::Identifier internalSetupKey{ "internalSetup" };
const juce::Identifier isPolyKey{ "isPoly" };
const juce::Identifier labelKey{ "label" };

constexpr const char* defaultButtonGenre = "ZarnRandomiseButton";
constexpr const char* defaultSwitchGenre = "MixerChannelToggle";
constexpr const char* switchID = "polyphonicSwitch";
constexpr int curvesLeft = 280;
constexpr int rowGap = 15;
constexpr int rowRightEdge = 180;
constexpr int rowLabelWidth = 100;
constexpr int statusWidthLimit = 40;
} // namespace

AutoArrangerLayout::AutoArrangerLayout(const SVGManager& managerToUse,
                                       const std::shared_ptr<juce::XmlElement>& templateDocument,
                                       const juce::XmlElement* placingElement)
    : SVGControl(managerToUse)
{
    initialise(*this, managerToUse, templateDocument, placingElement);
    valueTreePropertyChanged(SVGClass::properties, {});
    createHitArea(templateDocument);
}

AutoArrangerLayout::~AutoArrangerLayout()
{
    polyphonicStatusLabel.reset();
    polyphonicLabel.reset();
    polyphonicSwitch.reset();
    while (!instrumentButtons.isEmpty())
        instrumentButtons.removeLast();
    while (!curves.isEmpty())
        curves.removeLast();
    noteRangesContainer.reset();
}

void AutoArrangerLayout::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != SVGClass::properties) // juce::Component has a private member of that name
        return;
    const auto& props = SVGClass::properties;

    if (isProperty(instrumentsKey, property) || isProperty(buttonGenreKey, property))
        updateInstruments();
    if (isProperty(lineColourKey, property) && props.hasProperty(lineColourKey))
    {
        lineColour = manager->parseColour(props[lineColourKey].toString());
        for (int i = 0; i < curves.size(); ++i)
            if (i != selectedIndex)
                curves[i]->setCurveColour(lineColour);
    }
    if (isProperty(activeColourKey, property) && props.hasProperty(activeColourKey))
    {
        activeColour = manager->parseColour(props[activeColourKey].toString());
        if (juce::isPositiveAndBelow(selectedIndex, curves.size()))
            curves[selectedIndex]->setCurveColour(activeColour);
    }
    if (isProperty(listenKey, property))
        updatePropertyListeners();
    if (property == internalSetupKey)
        applyInternalSetup();
    if (property == isPolyKey)
        applyPolyphony();

    applyProperty(*this, property, true);
}

void AutoArrangerLayout::enablementChanged() { updateDisabledAlpha(*this); }

std::unique_ptr<SVGButton> AutoArrangerLayout::createButton(const juce::Identifier& genreKey,
                                                            const char* defaultGenre) const
{
    const auto genre = SVGClass::properties.getProperty(genreKey, defaultGenre).toString();
    auto component = manager->createComponentForGenre(genre, nullptr);
    if (dynamic_cast<SVGButton*>(component.get()) == nullptr)
        return {}; // nothing built, or no button: discarded
    return std::unique_ptr<SVGButton>(static_cast<SVGButton*>(component.release()));
}

std::unique_ptr<juce::Label> AutoArrangerLayout::createRowLabel(const juce::String& name,
                                                                const juce::String& text) const
{
    auto label = std::make_unique<juce::Label>(name, text);
    juce::Font font("ProximaNova-Regular", 12.0f, juce::Font::plain);
    font.setExtraKerningFactor(0.14f);
    label->setFont(font);
    return label;
}

void AutoArrangerLayout::updateInstruments()
{
    const auto* names = SVGClass::properties[instrumentsKey].getArray();
    if (names == nullptr || names->isEmpty())
        return;

    while (!instrumentButtons.isEmpty())
        instrumentButtons.removeLast();
    while (!curves.isEmpty())
        curves.removeLast();
    noteRangesContainer = std::make_unique<juce::Component>();
    noteRangesContainer->setComponentID("NoteRanges");
    addAndMakeVisible(*noteRangesContainer);

    for (int k = 0; k < names->size(); ++k)
    {
        const auto name = (*names)[k].toString();
        auto* curve = curves.add(new NoteRangeCurveComponent(*manager, juce::String(k)));
        noteRangesContainer->addAndMakeVisible(curve);

        if (auto button = createButton(buttonGenreKey, defaultButtonGenre))
        {
            button->onClick = [this, k] { selectInstrument(k); };
            button->setProperty(labelKey, name.toUpperCase());
            addAndMakeVisible(*instrumentButtons.add(button.release()));
        }
    }

    if (auto newSwitch = createButton(switchGenreKey, defaultSwitchGenre))
    {
        newSwitch->setComponentID(switchID);
        polyphonicSwitch = std::move(newSwitch);
        setProperty(listenKey, juce::Array<juce::var>{ switchID, "value", isPolyKey.toString() });
        addAndMakeVisible(*polyphonicSwitch);

        polyphonicLabel = createRowLabel("polyphonicLabel", "MULTI-VOICE");
        addAndMakeVisible(*polyphonicLabel);
        polyphonicStatusLabel = createRowLabel("polyphonicStatusLabel", {});
        polyphonicStatusLabel->setColour(juce::Label::textColourId, juce::Colour(0xff808080));
        addAndMakeVisible(*polyphonicStatusLabel);
    }

    selectInstrument(0);
    resized();
}

void AutoArrangerLayout::selectInstrument(int index)
{
    for (int i = 0; i < curves.size(); ++i)
    {
        curves[i]->setCurveColour(i == index ? activeColour : lineColour);
        curves[i]->setSelected(i == index);
        if (auto* button = instrumentButtons[i])
            button->setToggleState(i == index, juce::dontSendNotification);
    }
    if (auto* chosen = curves[index])
    {
        chosen->toFront(false);
        chosen->setCurveColour(activeColour);
    }
    selectedIndex = index;
}

void AutoArrangerLayout::applyInternalSetup()
{
    const bool setup = SVGClass::properties[internalSetupKey];
    for (auto* curve : curves)
        curve->setInternalSetup(setup);
}

void AutoArrangerLayout::applyPolyphony()
{
    if (polyphonicSwitch == nullptr)
        return;
    const bool poly = SVGClass::properties[isPolyKey];
    if (polyphonicStatusLabel != nullptr)
        polyphonicStatusLabel->setText(poly ? "ON" : "OFF", juce::dontSendNotification);
    for (auto* curve : curves)
        curve->setHardRange(!poly);
    repaint();
}

void AutoArrangerLayout::resized()
{
    if (noteRangesContainer == nullptr)
        return;
    const int w = getWidth();
    const int h = getHeight();

    const int buttonHeight = instrumentButtons.isEmpty() ? 0 : instrumentButtons.getFirst()->getHeight();
    const int stack = buttonHeight * instrumentButtons.size();
    const int stackBottom = juce::jlimit(0, juce::jmax(0, h), stack + (h - stack) / 2);

    if (polyphonicSwitch != nullptr)
    {
        const int rowTop = stackBottom + rowGap;
        const int rowHeight = juce::jmin(juce::jmax(h - stackBottom - rowGap, 0), polyphonicSwitch->getHeight());
        const int rightWidth = juce::jmin(w, rowRightEdge);
        const int labelWidth = juce::jmin(w, rowLabelWidth);
        const int rest = rightWidth - labelWidth;
        polyphonicLabel->setBounds(0, rowTop, labelWidth, rowHeight);
        const int switchWidth = juce::jmin(polyphonicSwitch->getWidth(), rest);
        polyphonicSwitch->setBounds(rightWidth - switchWidth, rowTop, switchWidth, rowHeight);
        const int statusWidth = juce::jmin(rest - switchWidth, statusWidthLimit);
        polyphonicStatusLabel->setBounds(rightWidth - switchWidth - statusWidth, rowTop, statusWidth, rowHeight);
    }

    int y = stackBottom;
    for (auto* button : instrumentButtons)
    {
        y -= juce::jmin(buttonHeight, y);
        button->setTopLeftPosition(0, y);
    }

    const int curvesWidth = juce::jmax(w - curvesLeft, 0);
    noteRangesContainer->setBounds(curvesLeft, 0, curvesWidth, h);
    for (auto* curve : curves)
        curve->setBounds(0, 0, curvesWidth, h);
}

void AutoArrangerLayout::paint(juce::Graphics& g)
{
    if (noteRangesContainer == nullptr || curves.isEmpty())
        return;
    g.setColour(lineColour);

    const auto& first = *curves.getFirst();
    const float guideY = static_cast<float>(first.plotArea.getBottom()) + static_cast<float>(first.nodeSize) / 2.0f;
    const auto left = static_cast<float>(noteRangesContainer->getX());
    const float dashes[] = { 5.0f, 5.0f };
    g.drawDashedLine({ left, guideY, left + static_cast<float>(first.plotArea.getWidth()), guideY }, dashes, 2, 1.5f);

    // The rule above the multi-voice row exists only with that row.
    if (polyphonicSwitch != nullptr && polyphonicLabel != nullptr)
    {
        const auto ruleY = static_cast<float>(polyphonicLabel->getY() - 10);
        g.drawLine(0.0f, ruleY, static_cast<float>(polyphonicSwitch->getRight()), ruleY, 1.0f);
    }
}
} // namespace Orvane

/*
 * Turns a page count and a button genre, both read from properties, into cell data for the flex
 * box, with one radio button entry for each page. On a relevant property change the cells are
 * rebuilt first, and the base class and applyProperty handle the same change afterwards.
 */
#include "orvane/widgets/SVGPageSwitcher.h"

#include "orvane/svg/SVGNames.h"

namespace Orvane
{
namespace
{
const juce::String pageGroup{ "../pageGroup" };
} // namespace

SVGPageSwitcher::SVGPageSwitcher(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& document,
                                 const juce::XmlElement* placingElement)
    : SVGFlexBox(managerToUse, document, placingElement),
      templateDocument(document)
{}

SVGPageSwitcher::~SVGPageSwitcher() { templateDocument.reset(); }

void SVGPageSwitcher::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (isProperty(SVGNames::ListBox::externalCellCount, property)
        || isProperty(SVGNames::Button::buttonState, property))
        rebuildPages();
    SVGFlexBox::valueTreePropertyChanged(tree, property);
    if (tree == SVGClass::properties)
        applyProperty(*this, property, true);
}

void SVGPageSwitcher::paint(juce::Graphics&) {}

void SVGPageSwitcher::rebuildPages()
{
    const auto& p = SVGClass::properties;
    // If either property is absent, or the genre is empty, the present cells stay as they are.
    if (!p.hasProperty(SVGNames::ListBox::externalCellCount) || !p.hasProperty(SVGNames::ListBox::buttonGenre))
        return;
    const int count = static_cast<int>(p[SVGNames::ListBox::externalCellCount]);
    const auto genre = p[SVGNames::ListBox::buttonGenre].toString();
    if (genre.isEmpty())
        return;

    // A count of 0 or less leaves this void, and that void replaces the old cells. A count of 3
    // gives an array of three objects with equal contents.
    juce::var data;
    if (count > 0)
    {
        juce::Array<juce::var> pages;
        for (int i = 0; i < count; ++i)
        {
            auto* page = new juce::DynamicObject();
            page->setProperty(SVGNames::Document::genre, genre);
            page->setProperty(SVGNames::Button::radio, pageGroup);
            pages.add(juce::var(page));
        }
        data = pages;
    }
    setCellData(data);
}
} // namespace Orvane

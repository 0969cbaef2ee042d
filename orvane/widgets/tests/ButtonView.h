/*
 * Supplies SVG templates for several kinds of button and a view that builds widgets from them. The
 * constructor of the view registers the widget classes and both documents with the inherited
 * manager. After that, make() turns a genre name into a live widget: the manager creates it, its
 * class is checked, the array takes ownership and the inherited view shows it. The returned
 * reference stays valid until drop() is called on that widget or the ButtonView goes away.
 */
#pragma once

#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGDynamicIcon.h"
#include "orvane/widgets/SVGFileChooserButton.h"
#include "orvane/widgets/SVGIconButton.h"
#include "orvane/widgets/tests/BoxView.h"

#include <stdexcept>

// A view for the button tests: the manager knows the widget built-ins, the button classes the application
// registers and a few button templates.
namespace Orvane::Testing
{
// Each group directly under the root is one template. Its id starts with the name to pass to
// make(), followed by settings written as key:value and parted by double colons. The sets of
// layers differ: ToggleButton adds normalOn to normal, while OverOnlyButton has no normal layer.
inline constexpr const char* buttonGenres = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">
  <g id="OkButton::class:Button">
    <g id="normal::textColour:argb_x23_ff000000"><rect width="100" height="40" fill="#ffffff"/></g>
    <g id="over::textColour:argb_x23_ffffffff"><rect width="100" height="40" fill="#808080"/></g>
    <g id="label::genre:Label"><g id="text"><rect x="10" y="10" width="80" height="20" fill="none"/>
      <text x="10" y="24" font-family="DejaVu Sans" font-size="14" fill="#000000">T</text></g></g>
  </g>
  <g id="PlainButton::class:Button">
    <g id="normal"><rect width="60" height="30" fill="#ffffff"/></g>
    <g id="label::genre:Label"><g id="text"><rect x="0" y="0" width="60" height="30" fill="none"/>
      <text x="0" y="20" font-family="DejaVu Sans" font-size="14" fill="#000000">T</text></g></g>
  </g>
  <g id="DimButton::class:Button">
    <g id="normal"><rect width="60" height="30" fill="#ffffff"/></g>
    <g id="disabled"><rect width="60" height="30" fill="#333333"/></g>
    <g id="label::genre:Label"><g id="text"><rect x="0" y="0" width="60" height="30" fill="none"/>
      <text x="0" y="20" font-family="DejaVu Sans" font-size="14" fill="#000000">T</text></g></g>
  </g>
  <g id="ToggleButton::class:Button">
    <g id="normal"><rect width="60" height="30" fill="#ffffff"/></g>
    <g id="normalOn"><rect width="60" height="30" fill="#00ff00"/></g>
  </g>
  <g id="OverOnlyButton::class:Button">
    <g id="over"><rect width="60" height="30" fill="#808080"/></g>
  </g>
  <g id="LitButton::class:Button::hasHighlight:true">
    <g id="normal"><rect width="60" height="30" fill="#ffffff"/></g>
    <g id="highlight_x5F_normal"><rect width="60" height="30" fill="#ffff00"/></g>
    <g id="highlight_x5F_over"><rect width="60" height="30" fill="#ff00ff"/></g>
    <g id="highlightGlow"><rect width="60" height="30" fill="#00ffff"/></g>
  </g>
  <g id="IconButton::class:IconButton::icon:star::iconAlpha:0.5">
    <g id="normal"><rect width="40" height="40" fill="#ffffff"/></g>
    <g id="dynamicIcon::genre:Icons"><rect width="40" height="40" fill="none"/></g>
  </g>
  <g id="FolderButton::class:FileChooserButton::toggle:false::selectDirectories:true::filePatterns:_x2A_.wav">
    <g id="normal"><rect width="40" height="20" fill="#ffffff"/></g>
    <g id="label::genre:Label"><g id="text"><rect x="0" y="0" width="40" height="20" fill="none"/>
      <text x="0" y="14" font-family="DejaVu Sans" font-size="14" fill="#000000">T</text></g></g>
  </g>
</svg>)";

// The icon document: its layers are the icons, named "star" and "dot"; white parts take "iconColour".
inline constexpr const char* iconGenres = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40">
  <g id="Icons::class:DynamicIcon">
    <g id="star"><rect width="20" height="20" fill="#ffffff" fill-opacity="0.5"/><rect x="20" width="20" height="20" fill="#ff0000"/></g>
    <g id="dot"><rect x="10" y="10" width="10" height="10" fill="#ffffff"/></g>
  </g>
</svg>)";

struct ButtonView : ControlView
{
    ButtonView()
    {
        registerWidgetBuiltIns(manager);
        manager.registerClass<SVGButton>();
        manager.registerClass<SVGIconButton>();
        manager.registerClass<SVGFileChooserButton>();
        manager.registerClass<SVGDynamicIcon>();
        // The IconButton template in the second document has a layer of genre Icons, which this
        // first document defines.
        manager.registerGenres(iconGenres);
        manager.registerGenres(buttonGenres);
    }

    // A widget of the genre, built by the manager, added to the view under the ID.
    template <typename Widget = SVGButton>
    Widget& make(const juce::String& genre, const juce::String& id = "b")
    {
        auto component = manager.createComponentForGenre(genre, nullptr);
        auto* widget = dynamic_cast<Widget*>(component.get());
        // The cast gives null both when the manager built nothing and when it built another class,
        // so either case throws. The local pointer still owns the component then and frees it.
        if (widget == nullptr)
            throw std::runtime_error("the genre builds no widget of that class: " + genre.toStdString());
        widget->setComponentID(id);
        // The array takes over ownership here, and the raw widget pointer stays usable for the
        // lines below.
        widgets.add(component.release());
        view.addAndMakeVisible(widget);
        return *widget;
    }

    // Removing the object from the array also deletes it, and a JUCE component leaves its parent
    // when destroyed. References from make() to this widget dangle afterwards.
    void drop(juce::Component& widget) { widgets.removeObject(&widget); }

    // Owns the widgets. As a member of the derived struct it is destroyed before the inherited
    // view and manager.
    juce::OwnedArray<juce::Component> widgets;
};
} // namespace Orvane::Testing

/*
 * Defines the shared text constants as inline variables, so source files that include the header
 * share one object for each name. They are built at start-up, before main, in the order written,
 * which matters where one constant is made from another. juce::Identifier constants are looked up
 * in JUCE's global string pool when built, so later comparisons only compare pointers;
 * juce::String constants compare character by character. Both comparisons are case-sensitive. The
 * nested namespaces only sort the names and keep no state, so a constant's text is its whole
 * meaning.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>

// The vocabulary of the SVG framework: property keys (juce::Identifier), layer, tree and tag names, the texts
// of the id grammar, colour keys of the look and feel, widget style words, the plug-in setting keys and the
// unit names of the unit converter. One group per namespace; the same text may stand in several groups.
// Identifiers compare equal whenever their texts do, so code never depends on which group a key came from.
namespace Orvane::SVGNames
{
// Character sets
namespace CharacterSets
{
// The order is part of the value: a character's position equals its digit value, so
// indexOfChar('7') gives 7. The sets below that are built from this one rely on that order.
inline const juce::String digits{ "0123456789" };
inline const juce::String lowercaseLetters{ "abcdefghijklmnopqrstuvwxyz" };
inline const juce::String uppercaseLetters{ "ABCDEFGHIJKLMNOPQRSTUVWXYZ" };
// Joining makes a new string and leaves digits unchanged, but digits must already be built, so it
// has to stay above this line. The position still equals the value: 'c' is found at 12. Only
// lower-case letters are included, so upper-case hex text has to be lowered before it is looked up
// here.
inline const juce::String hexDigits{ digits + "abcdef" };
// Lower case comes first, so 'a' is at 0, 'z' at 25 and 'A' at 26, 52 characters in total.
// Swapping the two operands would keep the same members but move the positions.
inline const juce::String letters{ lowercaseLetters + uppercaseLetters };
// Holds 62 characters, with '0' at position 52. Here the digits follow the letters, so unlike in
// hexDigits a digit's position is not its value.
inline const juce::String lettersAndDigits{ letters + digits };
} // namespace CharacterSets

// Genre and layer names of the instrument widgets
namespace InstrumentLayers
{
// Starts with a capital while zarnRowButton below does not. String comparison is case-sensitive,
// so the two styles have to be kept exactly as written.
inline const juce::String ZarnGridRow{ "ZarnGridRow" };
// The same name and text also stand in WidgetLayers. Code that opens both namespaces with using
// directives cannot write zarnRowButton alone, because the compiler finds two variables; it needs
// the group name in front.
inline const juce::String zarnRowButton{ "zarnRowButton" };
inline const juce::String noteLabel{ "noteLabel" };
inline const juce::String TechniquesLabelHeader{ "TechniquesLabelHeader" };
inline const juce::String TechniquesFilterTagsList{ "TechniquesFilterTagsList" };
inline const juce::String TechniquesFilterTagsListLayout{ "TechniquesFilterTagsListLayout" };
inline const juce::String TechniquesFilterTag{ "TechniquesFilterTag" };
inline const juce::String TechniquesListRowItem{ "TechniquesListRowItem" };
inline const juce::String TechniquesMatrixIntsrumentHeader{ "TechniquesMatrixIntsrumentHeader" };
inline const juce::String TechniquesEditorMatrixLayout{ "TechniquesEditorMatrixLayout" };
inline const juce::String TechniquesEditorMatrix{ "TechniquesEditorMatrix" };
inline const juce::String TechniquesMatrixItem{ "TechniquesMatrixItem" };
} // namespace InstrumentLayers

// Plug-in setting keys
namespace PluginSettings
{
// These keys are plain strings, the form in which juce::PropertySet and juce::PropertiesFile take
// key names. If a text changes, a value stored under the old text is no longer found and the
// reader gets its fallback instead, so the C++ name can be renamed freely but the text cannot.
inline const juce::String defaultScale{ "defaultScale" };
inline const juce::String defaultCollapsed{ "defaultCollapsed" };
inline const juce::String defaultVoiceLimit{ "defaultVoiceLimit" };
inline const juce::String defaultShowInfo{ "defaultShowInfo" };
inline const juce::String defaultOpenGL{ "defaultOpenGL" };
inline const juce::String defaultShowKeyswitches{ "defaultShowKeyswitches" };
inline const juce::String defaultUnloadAt0{ "defaultUnloadAt0" };
// Not the same text as Framework::showGainInDecibels, although both speak of gain in decibels. A
// value written under one key is not visible under the other.
inline const juce::String defaultGainAsDecibels{ "defaultGainAsDecibels" };
inline const juce::String defaultPreloadSize{ "defaultPreloadSize" };
inline const juce::String defaultBufferSize{ "defaultBufferSize" };
inline const juce::String defaultGlobalControllers{ "defaultGlobalControllers" };
inline const juce::String defaultLegacyParamIDs{ "defaultLegacyParamIDs" };
inline const juce::String defaultDontErrorPopupInKiln{ "defaultDontErrorPopupInKiln" };
inline const juce::String defaultDisableHostAutomation{ "defaultDisableHostAutomation" };
inline const juce::String defaultMultiArticTrigger{ "defaultMultiArticTrigger" };
inline const juce::String defaultOdestDragType{ "defaultOdestDragType" };
inline const juce::String defaultIgnoreMissingSamples{ "defaultIgnoreMissingSamples" };
inline const juce::String defaultToggleKnobParamMenu{ "defaultToggleKnobParamMenu" };
inline const juce::String defaultGlobalOdest{ "defaultGlobalOdest" };
// Differs from PluginState::pitchStretchQuality by the default prefix and the capital P. The two
// are separate keys, so changing the value under one leaves the other as it was.
inline const juce::String defaultPitchStretchQuality{ "defaultPitchStretchQuality" };
inline const juce::String defaultPitchStretchVoiceLimit{ "defaultPitchStretchVoiceLimit" };
inline const juce::String defaultToggleMemoryMap{ "defaultToggleMemoryMap" };
inline const juce::String defaultExclusiveGroupMics{ "defaultExclusiveGroupMics" };
inline const juce::String defaultEnableReverse{ "defaultEnableReverse" };
// Middle C is MIDI note 60, and music software is divided on whether to print it as C3 or C4. The
// key is worded as a yes-or-no question about the C4 form, so inverting the stored value moves
// printed note names by one octave.
inline const juce::String defaultMiddleCIsC4{ "defaultMiddleCIsC4" };
inline const juce::String defaultLazyTechniquePreload{ "defaultLazyTechniquePreload" };
inline const juce::String defaultMasterTune{ "defaultMasterTune" };
inline const juce::String defaultOutputCount{ "defaultOutputCount" };
inline const juce::String defaultNumStreamCoreThreads{ "defaultNumStreamCoreThreads" };
inline const juce::String defaultShouldStreamNonRealtimeSynchronously{ "defaultShouldStreamNonRealtimeSynchronously" };
// This key and the two after it begin with unique rather than default. Code that picks out keys by
// the default prefix therefore passes over them, as it does over STARS and STAR.
inline const juce::String uniqueDefaultPreset{ "uniqueDefaultPreset" };
inline const juce::String uniqueStarredPresets{ "uniqueStarredPresets" };
inline const juce::String uniqueStarredPatches{ "uniqueStarredPatches" };
inline const juce::String defaultSendInsert{ "defaultSendInsert" };
// STAR is a prefix of STARS, so telling them apart needs a comparison of the whole text; a
// startsWith test for STAR accepts both.
inline const juce::String STARS{ "STARS" };
inline const juce::String STAR{ "STAR" };
} // namespace PluginSettings

// Framework names
namespace Framework
{
inline const juce::String getValueFromSettings{ "getValueFromSettings" };
// An Identifier rather than a String because juce::ValueTree types and property names are
// Identifiers. Passing a ready-made one avoids a pool lookup on every access, which a String
// argument would cost each time it is converted.
inline const juce::Identifier svgProperties{ "svgProperties" };
inline const juce::Identifier svgControlTree{ "svgControlTree" };
inline const juce::Identifier svgRadioGroupTree{ "svgRadioGroupTree" };
inline const juce::Identifier showGainInDecibels{ "showGainInDecibels" };
inline const juce::String infoPlaceholder{ "!$" };
inline const juce::String NEEDS_CENTRE{ "NEEDS_CENTRE" };
// The slashes at both ends make a search match a whole path segment: "/page/ComboBox/list"
// contains the text, while "/page/MyComboBox/list" does not. A path that ends in "/ComboBox"
// without a closing slash does not match either.
inline const juce::String comboBoxURLPart{ "/ComboBox/" };
} // namespace Framework

// Tags, attributes and units of the HTML text widget
namespace Html
{
inline const juce::String b{ "b" };
inline const juce::String i{ "i" };
inline const juce::String u{ "u" };
inline const juce::String a{ "a" };
inline const juce::String p{ "p" };
inline const juce::String br{ "br" };
inline const juce::String h1{ "h1" };
inline const juce::String h2{ "h2" };
inline const juce::String h3{ "h3" };
inline const juce::String h4{ "h4" };
// This and the next two texts are full tags with their brackets, whereas br above is the bare tag
// name. The three spellings are different strings, so code that looks for line breaks in raw text
// has to test for each of them, and "<br />" with a space equals none of them.
inline const juce::String brSelfClosingTag{ "<br/>" };
inline const juce::String brOpenTag{ "<br>" };
inline const juce::String brCloseTag{ "</br>" };
inline const juce::String pOpenTag{ "<p>" };
inline const juce::String pCloseTag{ "</p>" };
inline const juce::String font{ "font" };
// The CSS property, written with a hyphen that a C++ name cannot hold. It is a different key from
// size below, which is the attribute form used on the HTML font element.
inline const juce::String fontSize{ "font-size" };
inline const juce::String size{ "size" };
inline const juce::String face{ "face" };
// HTML and CSS use the American spelling, so this text must stay "color" even though the
// framework's own keys say Colour.
inline const juce::String color{ "color" };
inline const juce::String href{ "href" };
inline const juce::String style{ "style" };
inline const juce::String head{ "head" };
inline const juce::String px{ "px" };
inline const juce::String em{ "em" };
} // namespace Html

// SVG documents and the id grammar
namespace Document
{
// Named classKey because class is a reserved word in C++. The text is what gets matched, and it is
// still plain "class".
inline const juce::Identifier classKey{ "class" };
inline const juce::Identifier genre{ "genre" };
inline const juce::Identifier midikeyboard{ "midikeyboard" };
inline const juce::String svg{ "svg" };
inline const juce::String id{ "id" };
inline const juce::String style{ "style" };
inline const juce::String g{ "g" };
// A wildcard pattern of the kind juce::File takes when it searches a directory, not a file
// extension. Comparing it with a file's extension fails, because that is ".svg" without the star.
inline const juce::String svgFilePattern{ "*.svg" };
// Contains valueSeparator twice, so the order of splitting matters. Splitting "a::b:c" here first
// gives "a" and "b:c", and the second part then splits into "b" and "c". Starting with the single
// colon would give "a", an empty piece, "b" and "c", and the group boundary would be lost.
inline const juce::String groupSeparator{ "::" };
inline const juce::String valueSeparator{ ":" };
inline const juce::String properties{ "properties" };
// The suffix is needed because true and false are C++ keywords. A juce::var that holds a bool
// converts to the text "1" or "0", not to these words, so comparing such a converted value with
// trueText fails even when the bool is true.
inline const juce::String trueText{ "true" };
inline const juce::String falseText{ "false" };
// A relative path: the leading ".." goes up one level before naming pageGroup. The constant below
// begins with a slash instead and so starts from the root. The two point to the same place only
// when the level above is the root itself.
inline const juce::String parentPageGroup{ "../pageGroup" };
inline const juce::String rootPageGroup{ "/pageGroup" };
// The wide forms the id parser reads with.
inline const std::wstring groupSeparatorWide{ groupSeparator.toWideCharPointer() };
// The wstring copies the characters, so it does not depend on the pointer that toWideCharPointer
// returns. It does need valueSeparator to be built already, which the order within this group
// guarantees. Because it is derived, a change to the narrow text carries over here without a
// second edit.
inline const std::wstring valueSeparatorWide{ valueSeparator.toWideCharPointer() };
} // namespace Document

// Colour keys of the look and feel
namespace LookAndFeelColours
{
// The group holds only the names under which colours are looked up, not colour values. Changing a
// text here breaks the link to the entry of that name and does not change how anything is drawn.
inline const juce::String backgroundColour{ "backgroundColour" };
inline const juce::String mainTextColour{ "mainTextColour" };
inline const juce::String popupColour{ "popupColour" };
inline const juce::String popupTextColour{ "popupTextColour" };
inline const juce::String normalButtonTextColour{ "normalButtonTextColour" };
inline const juce::String normalButtonTextOnColour{ "normalButtonTextOnColour" };
inline const juce::String labelTextColour{ "labelTextColour" };
inline const juce::String inputBackgroundColour{ "inputBackgroundColour" };
inline const juce::String activeHighlightColour{ "activeHighlightColour" };
inline const juce::String globalControlsTextColour{ "globalControlsTextColour" };
inline const juce::String globalControlsBackgroundColour{ "globalControlsBackgroundColour" };
inline const juce::String controlPopupColour{ "controlPopupColour" };
inline const juce::String controlPopupTextColour{ "controlPopupTextColour" };
inline const juce::String mainPopupsColour{ "mainPopupsColour" };
inline const juce::String buttonDotColour{ "buttonDotColour" };
inline const juce::String presetBarColour{ "presetBarColour" };
inline const juce::String iioHighlightsColour{ "iioHighlightsColour" };
inline const juce::String sliderThumbColour{ "sliderThumbColour" };
inline const juce::String sliderBackgroundColour{ "sliderBackgroundColour" };
inline const juce::String oNormalColour{ "oNormalColour" };
inline const juce::String oOverColour{ "oOverColour" };
// Further::iconColour has the same text but is an Identifier. Choose by the type the call needs:
// the String for text work, the Identifier for property access.
inline const juce::String iconColour{ "iconColour" };
} // namespace LookAndFeelColours

// Layer names of widgets
namespace WidgetLayers
{
inline const juce::String highlight{ "highlight" };
// InstrumentControls::genreIcon repeats this text as an Identifier. A layer name and a property
// key live in different places, so they can share a text without clashing, but a rename has to
// consider both uses.
inline const juce::String genreIcon{ "genreIcon" };
inline const juce::String instrument{ "instrument" };
inline const juce::String articulation{ "articulation" };
inline const juce::String styleLabel{ "styleLabel" };
inline const juce::String led{ "led" };
inline const juce::String rowNumberLabel{ "rowNumberLabel" };
inline const juce::String volFader{ "volFader" };
inline const juce::String panFader{ "panFader" };
inline const juce::String fxTickBox{ "fxTickBox" };
inline const juce::String zarnRowButton{ "zarnRowButton" };
inline const juce::String name{ "name" };
inline const juce::String instrumentIcon{ "instrumentIcon" };
inline const juce::String btnToggle{ "btnToggle" };
inline const juce::String dynamicIcon{ "dynamicIcon" };
inline const juce::String deleteButton{ "deleteButton" };
inline const juce::String matrixButton{ "matrixButton" };
inline const juce::String thumb{ "thumb" };
inline const juce::String track{ "track" };
// Both this text and activeTrack contain the word Track with a capital T, so a case-sensitive
// search for "track" finds neither of them. Matching by part of a name would need to ignore case.
inline const juce::String maskedTrack{ "maskedTrack" };
inline const juce::String activeTrack{ "activeTrack" };
inline const juce::String background{ "background" };
inline const juce::String path{ "path" };
inline const juce::String presetInstrumentIcon{ "presetInstrumentIcon" };
inline const juce::String presetList{ "presetList" };
inline const juce::String titleLabel{ "titleLabel" };
inline const juce::String anchor{ "anchor" };
inline const juce::String popupLabel{ "popupLabel" };
inline const juce::String expressionLed{ "expressionLed" };
} // namespace WidgetLayers

// Button-state, frame, list, keyboard and pop-up layer names
namespace StateLayers
{
// The eight button states form two sets of four: normal, over, down and disabled, and the same
// four with On added. The pattern is exact, so "over" joined with "On" gives the text of overOn. A
// new state should keep to it so that names built that way still match.
inline const juce::Identifier normal{ "normal" };
inline const juce::Identifier over{ "over" };
inline const juce::Identifier down{ "down" };
inline const juce::Identifier disabled{ "disabled" };
inline const juce::Identifier normalOn{ "normalOn" };
inline const juce::Identifier overOn{ "overOn" };
inline const juce::Identifier downOn{ "downOn" };
inline const juce::Identifier disabledOn{ "disabledOn" };
// Button::label is another String with this text and Graph::label is an Identifier with it. All
// three match the same name, so the group in front tells the reader the context and has no effect
// on the lookup.
inline const juce::String label{ "label" };
inline const juce::String secondaryLabel{ "secondaryLabel" };
inline const juce::String leftBorder{ "leftBorder" };
inline const juce::String rightBorder{ "rightBorder" };
inline const juce::String topBorder{ "topBorder" };
inline const juce::String bottomBorder{ "bottomBorder" };
inline const juce::String topLeftCorner{ "topLeftCorner" };
inline const juce::String topRightCorner{ "topRightCorner" };
inline const juce::String bottomLeftCorner{ "bottomLeftCorner" };
inline const juce::String bottomRightCorner{ "bottomRightCorner" };
inline const juce::String normalArrow{ "normalArrow" };
inline const juce::String overArrow{ "overArrow" };
inline const juce::String downArrow{ "downArrow" };
inline const juce::String listItem{ "listItem" };
inline const juce::String selectedItem{ "selectedItem" };
// The path climbs one level before it names itemId, so the result depends on where it is resolved.
// Moving the element that uses it one level deeper makes the same text point somewhere else.
inline const juce::String parentItemId{ "../itemId" };
inline const juce::String mainPopup{ "mainPopup" };
inline const juce::String dynamicIcon{ "dynamicIcon" };
inline const juce::String text{ "text" };
inline const juce::String boundingBox{ "boundingBox" };
// White keys have a name for each of the seven notes, listed from C up to B as in an octave,
// because their outlines differ with the black keys beside them. Black keys share the single name
// keyBlack.
inline const juce::String keyC{ "keyC" };
inline const juce::String keyD{ "keyD" };
inline const juce::String keyE{ "keyE" };
inline const juce::String keyF{ "keyF" };
inline const juce::String keyG{ "keyG" };
inline const juce::String keyA{ "keyA" };
inline const juce::String keyB{ "keyB" };
inline const juce::String whiteLeftBorder{ "whiteLeftBorder" };
inline const juce::String keyWhiteAlone{ "keyWhiteAlone" };
inline const juce::String keyBlack{ "keyBlack" };
// Also the beginning of valuePopupLeft, so the two need a comparison of the whole text; a prefix
// test for valuePopup would accept both.
inline const juce::String valuePopup{ "valuePopup" };
inline const juce::String valuePopupLeft{ "valuePopupLeft" };
} // namespace StateLayers

// SVG object base
namespace ObjectBase
{
// The texts enable, buffered, visible and the like are property names, so the group stores them as
// Identifiers ready for property access. The String entries further down, such as note and parent,
// have to be converted before they can serve as a property name.
inline const juce::Identifier enable{ "enable" };
inline const juce::Identifier buffered{ "buffered" };
inline const juce::Identifier transparent{ "transparent" };
inline const juce::Identifier alphaDisabled{ "alphaDisabled" };
inline const juce::Identifier visible{ "visible" };
inline const juce::Identifier settingsVisibility{ "settingsVisibility" };
inline const juce::Identifier click{ "click" };
inline const juce::Identifier bounds{ "bounds" };
// A different key from Button::radio. Setting one does not set the other, and a search for the
// exact name radio does not find this one.
inline const juce::Identifier mradio{ "mradio" };
inline const juce::Identifier radioIndex{ "radioIndex" };
inline const juce::Identifier midiSource{ "midiSource" };
inline const juce::Identifier midiValue{ "midiValue" };
inline const juce::String note{ "note" };
inline const juce::String ccNumber{ "ccNumber" };
inline const juce::String ccValue{ "ccValue" };
inline const juce::Identifier autoArrange{ "autoArrange" };
inline const juce::String parent{ "parent" };
// Units::width has the same text with another role: there it is a unit-conversion type, here it
// belongs to an object's geometry. Since the texts are equal, a comparison cannot tell which was
// meant, and the context has to.
inline const juce::String width{ "width" };
inline const juce::String centreX{ "centreX" };
inline const juce::String height{ "height" };
inline const juce::String draggable{ "draggable" };
} // namespace ObjectBase

// Instrument widgets and room-grid controls
namespace InstrumentControls
{
inline const juce::Identifier lineThickness{ "lineThickness" };
inline const juce::Identifier genreIcon{ "genreIcon" };
inline const juce::Identifier instrumentText{ "instrumentText" };
inline const juce::Identifier articulationText{ "articulationText" };
inline const juce::Identifier instruments{ "instruments" };
inline const juce::Identifier buttonHeight{ "buttonHeight" };
inline const juce::Identifier buttonWidth{ "buttonWidth" };
inline const juce::Identifier switchGenre{ "switchGenre" };
inline const juce::Identifier isPoly{ "isPoly" };
inline const juce::Identifier internalSetup{ "internalSetup" };
// Starts with capitals, unlike its neighbours. Identifiers are case-sensitive, so "irGrid" would
// be another key and a lookup with it would find nothing.
inline const juce::Identifier IRGrid{ "IRGrid" };
inline const juce::Identifier gridProcessingIR{ "gridProcessingIR" };
inline const juce::Identifier gridWarningLight{ "gridWarningLight" };
inline const juce::Identifier irInfoUninitialised{ "irInfoUninitialised" };
inline const juce::Identifier gridLocationX{ "gridLocationX" };
inline const juce::Identifier gridLocationY{ "gridLocationY" };
inline const juce::Identifier stereoMode{ "stereoMode" };
inline const juce::Identifier stereoWidth{ "stereoWidth" };
inline const juce::Identifier gridMode{ "gridMode" };
inline const juce::Identifier recalculateLocationIR{ "recalculateLocationIR" };
inline const juce::Identifier stretchMode{ "stretchMode" };
inline const juce::Identifier updateGridControls{ "updateGridControls" };
inline const juce::Identifier blockUIComponents{ "blockUIComponents" };
inline const juce::Identifier stretchDirectGain{ "stretchDirectGain" };
inline const juce::Identifier stretchDirectMute{ "stretchDirectMute" };
inline const juce::Identifier stretchERFactor{ "stretchERFactor" };
inline const juce::Identifier stretchLRFactor{ "stretchLRFactor" };
inline const juce::Identifier stretchEarlyGain{ "stretchEarlyGain" };
inline const juce::Identifier stretchLateGain{ "stretchLateGain" };
inline const juce::Identifier orientationNorth{ "orientationNorth" };
inline const juce::Identifier orientationEast{ "orientationEast" };
inline const juce::Identifier orientationSouth{ "orientationSouth" };
inline const juce::Identifier orientationWest{ "orientationWest" };
inline const juce::Identifier orientationUp{ "orientationUp" };
inline const juce::Identifier orientationSub{ "orientationSub" };
inline const juce::Identifier orientationSubMute{ "orientationSubMute" };
inline const juce::Identifier orientationRotation{ "orientationRotation" };
inline const juce::Identifier roomConfigHeight{ "roomConfigHeight" };
inline const juce::Identifier roomConfigMaterial{ "roomConfigMaterial" };
inline const juce::Identifier roomConfigDampening{ "roomConfigDampening" };
inline const juce::Identifier roomConfigReverse{ "roomConfigReverse" };
inline const juce::Identifier instrumentProfile{ "instrumentProfile" };
// The position keys come in two sets of seven, one ending in Mono and one in Right, with the same
// stems in the same order. There is no set ending in Left. A key added to one set normally needs
// its partner in the other, or code that swaps the suffix will ask for a name that does not exist
// here.
inline const juce::Identifier pos1StartMono{ "pos1StartMono" };
inline const juce::Identifier pos1EndMono{ "pos1EndMono" };
inline const juce::Identifier pos1InterpFctrMono{ "pos1InterpFctrMono" };
inline const juce::Identifier pos2StartMono{ "pos2StartMono" };
inline const juce::Identifier pos2EndMono{ "pos2EndMono" };
inline const juce::Identifier pos2InterpFctrMono{ "pos2InterpFctrMono" };
// The numbering pattern changes here: the digit follows the stem and there is no pos prefix. Code
// that builds names as "pos" + number + "InterpFctrMono" works for 1 and 2, but for 3 it would
// give "pos3InterpFctrMono", which is not this key.
inline const juce::Identifier interpFctr3Mono{ "interpFctr3Mono" };
inline const juce::Identifier pos1StartRight{ "pos1StartRight" };
inline const juce::Identifier pos1EndRight{ "pos1EndRight" };
inline const juce::Identifier pos1InterpFctrRight{ "pos1InterpFctrRight" };
inline const juce::Identifier pos2StartRight{ "pos2StartRight" };
inline const juce::Identifier pos2EndRight{ "pos2EndRight" };
inline const juce::Identifier pos2InterpFctrRight{ "pos2InterpFctrRight" };
inline const juce::Identifier interpFctr3Right{ "interpFctr3Right" };
} // namespace InstrumentControls

// LED slider
namespace LedSlider
{
inline const juce::String led{ "led" };
inline const juce::String topLedActive{ "topLedActive" };
inline const juce::String on{ "on" };
inline const juce::String off{ "off" };
inline const juce::String active{ "active" };
// ComboBox::index has the same text, so both constants name the same property. They only stay
// apart because they are set on different objects.
inline const juce::Identifier index{ "index" };
inline const juce::Identifier isOver{ "isOver" };
inline const juce::Identifier numRows{ "numRows" };
inline const juce::Identifier noSelectionColour{ "noSelectionColour" };
} // namespace LedSlider

// Grid rows of the instrument widgets
namespace GridRows
{
// A colour written as text, which has to be parsed before use. The prefix gives the order of the
// digit pairs: alpha ff is 255 and fully opaque, red 00 is 0, green e1 is 225 and blue b2 is 178.
inline const juce::String rowActiveColour{ "argb#ff00e1b2" };
// White at low opacity: alpha 1a is 26, and 26 / 255 is about 10 percent. The row colour therefore
// depends on what is painted beneath it.
inline const juce::String rowInactiveColour{ "argb#1affffff" };
inline const juce::Identifier stretch{ "stretch" };
inline const juce::Identifier zarnState{ "zarnState" };
inline const juce::Identifier zarnRanges{ "zarnRanges" };
inline const juce::Identifier zarnId{ "zarnId" };
inline const juce::Identifier columnId{ "columnId" };
inline const juce::Identifier zarnEnabledColumns{ "zarnEnabledColumns" };
inline const juce::String zarnRowIcon{ "zarnRowIcon" };
inline const juce::String gridName{ "gridName" };
} // namespace GridRows

// Path slider
namespace PathSlider
{
inline const juce::Identifier brackets{ "brackets" };
inline const juce::Identifier partner{ "partner" };
inline const juce::String reversed{ "reversed" };
inline const juce::String showTrackPath{ "showTrackPath" };
inline const juce::Identifier style{ "style" };
// Spelt with a final d, as in RotaryDial. The word centre in Button, FlexBox and Label is a
// different text, so the two cannot stand in for each other.
inline const juce::String centred{ "centred" };
// visibleMin and visibleMax are separate from Slider::min and Slider::max, so a visible range can
// be given without touching the value range.
inline const juce::Identifier visibleMin{ "visibleMin" };
inline const juce::Identifier visibleMax{ "visibleMax" };
inline const juce::Identifier animate{ "animate" };
inline const juce::Identifier fancyValue{ "fancyValue" };
inline const juce::Identifier extendStart{ "extendStart" };
inline const juce::Identifier extendEnd{ "extendEnd" };
inline const juce::String v{ "v" };
inline const juce::String h{ "h" };
inline const juce::String r{ "r" };
} // namespace PathSlider

// Preset rows
namespace PresetRows
{
inline const juce::Identifier title{ "title" };
inline const juce::Identifier icon{ "icon" };
inline const juce::Identifier presetArray{ "presetArray" };
inline const juce::String btnPlay{ "btnPlay" };
inline const juce::String btnInfo{ "btnInfo" };
inline const juce::String btnStar{ "btnStar" };
inline const juce::Identifier hideIcon{ "hideIcon" };
} // namespace PresetRows

// Rotary dial
namespace RotaryDial
{
inline const juce::String centred{ "centred" };
inline const juce::String startAngle{ "startAngle" };
inline const juce::String endAngle{ "endAngle" };
inline const juce::String ledAngle{ "ledAngle" };
inline const juce::String ledRadius{ "ledRadius" };
inline const juce::Identifier showPopup{ "showPopup" };
inline const juce::Identifier popupBottom{ "popupBottom" };
} // namespace RotaryDial

// Waveform and filter displays
namespace WaveformDisplays
{
inline const juce::Identifier wvformColour{ "wvformColour" };
// The two frequency limits are independent properties, and nothing in the names enforces that
// minFreq is below maxFreq. Code that reads them has to check the order itself, above all before
// it takes a logarithm or divides by their difference.
inline const juce::Identifier minFreq{ "minFreq" };
inline const juce::Identifier maxFreq{ "maxFreq" };
inline const juce::Identifier lineColour{ "lineColour" };
inline const juce::Identifier filterType{ "filterType" };
inline const juce::String lowPass{ "lowPass" };
inline const juce::String highPass{ "highPass" };
} // namespace WaveformDisplays

// Buttons
namespace Button
{
inline const juce::Identifier toggle{ "toggle" };
// Six groups hold an Identifier with the text value: Button, ComboBox, Control, Graph, Label and
// PluginState. They are one key, so a single property object can hold only one value under it, and
// writing through Button::value replaces what was written through Label::value. Units::value
// carries the same text as a String.
inline const juce::Identifier value{ "value" };
inline const juce::Identifier clicked{ "clicked" };
inline const juce::Identifier modifiers{ "modifiers" };
inline const juce::Identifier clickModifiers{ "clickModifiers" };
inline const juce::Identifier buttonStateColours{ "buttonStateColours" };
inline const juce::String iconAlpha{ "iconAlpha" };
inline const juce::Identifier radio{ "radio" };
inline const juce::Identifier scaling{ "scaling" };
inline const juce::String fitted{ "fitted" };
inline const juce::String raw{ "raw" };
inline const juce::String centre{ "centre" };
inline const juce::String stretched{ "stretched" };
inline const juce::Identifier scaleFromNormal{ "scaleFromNormal" };
inline const juce::Identifier buttonState{ "buttonState" };
inline const juce::String label{ "label" };
inline const juce::String secondaryLabel{ "secondaryLabel" };
inline const juce::Identifier triggerDown{ "triggerDown" };
inline const juce::Identifier pageSwitcher{ "pageSwitcher" };
inline const juce::String up{ "up" };
// StateLayers::down is an Identifier with the same text, while this one is a String. The
// difference in type decides which overloads accept it without a conversion.
inline const juce::String down{ "down" };
inline const juce::String focused{ "focused" };
inline const juce::Identifier drag{ "drag" };
inline const juce::Identifier dragDispX{ "dragDispX" };
inline const juce::Identifier clickButton{ "clickButton" };
inline const juce::Identifier twoLabels{ "twoLabels" };
inline const juce::Identifier hasHighlight{ "hasHighlight" };
inline const juce::Identifier showHighlight{ "showHighlight" };
inline const juce::Identifier presetInfoButton{ "presetInfoButton" };
inline const juce::Identifier articInfoButton{ "articInfoButton" };
inline const juce::Identifier buttonColour{ "buttonColour" };
inline const juce::Identifier presetName{ "presetName" };
inline const juce::Identifier noShift{ "noShift" };
} // namespace Button

// Addressing, sizing and colour replacement
namespace Addressing
{
inline const juce::Identifier absoluteURL{ "absoluteURL" };
inline const juce::Identifier URLHash{ "URLHash" };
inline const juce::Identifier targets{ "targets" };
inline const juce::Identifier targetLine{ "targetLine" };
inline const juce::Identifier baseSize{ "baseSize" };
inline const juce::Identifier size{ "size" };
inline const juce::Identifier settings{ "settings" };
inline const juce::Identifier componentID{ "componentID" };
inline const juce::Identifier replaceColour{ "replaceColour" };
inline const juce::Identifier replaceSliderMaskColour{ "replaceSliderMaskColour" };
inline const juce::Identifier replaceSliderThumbColour{ "replaceSliderThumbColour" };
inline const juce::Identifier replaceSliderBackgroundColour{ "replaceSliderBackgroundColour" };
} // namespace Addressing

// Combo box
namespace ComboBox
{
// The group shares its name with juce::ComboBox. Code that opens both juce and SVGNames with using
// directives cannot write ComboBox unqualified, since it could mean either. Slider and Label have
// the same overlap.
inline const juce::Identifier items{ "items" };
inline const juce::Identifier itemsEnabled{ "itemsEnabled" };
// Holds a different key from selectedIndex below. Updating one does not update the other, so code
// that keeps both has to write both.
inline const juce::Identifier selectedItem{ "selectedItem" };
inline const juce::Identifier index{ "index" };
inline const juce::Identifier suffix{ "suffix" };
inline const juce::Identifier selectedIndex{ "selectedIndex" };
inline const juce::Identifier cellSpacing{ "cellSpacing" };
inline const juce::Identifier popupHOffset{ "popupHOffset" };
inline const juce::Identifier hAlign{ "hAlign" };
inline const juce::Identifier vAlign{ "vAlign" };
inline const juce::Identifier popupPadding{ "popupPadding" };
inline const juce::Identifier autoFill{ "autoFill" };
inline const juce::Identifier autoFillOffset{ "autoFillOffset" };
inline const juce::Identifier autoResize{ "autoResize" };
inline const juce::Identifier autoFit{ "autoFit" };
inline const juce::Identifier scrollColour{ "scrollColour" };
inline const juce::Identifier scrollThumbColour{ "scrollThumbColour" };
inline const juce::Identifier delay{ "delay" };
inline const juce::Identifier forceUpdate{ "forceUpdate" };
inline const juce::Identifier forceSelectUpdate{ "forceSelectUpdate" };
inline const juce::Identifier hAlignLabel{ "hAlignLabel" };
inline const juce::Identifier useTextForInfo{ "useTextForInfo" };
// Compare PluginState::subgroupIdx, which is spelt differently in both case and ending. The two
// are unrelated keys to a lookup, and copying between them needs an explicit translation.
inline const juce::Identifier subGroupIndex{ "subGroupIndex" };
inline const juce::Identifier fxIndex{ "fxIndex" };
inline const juce::Identifier sampleFileId{ "sampleFileId" };
inline const juce::Identifier fixedArrow{ "fixedArrow" };
inline const juce::Identifier value{ "value" };
} // namespace ComboBox

// Controls
namespace Control
{
// Label::controlValue is built from this object further down. Control must therefore stay above
// Label, both for the name to be known to the compiler and for the object to exist when it is
// copied.
inline const juce::Identifier value{ "value" };
inline const juce::Identifier control{ "control" };
inline const juce::Identifier tree{ "tree" };
inline const juce::Identifier paramId{ "paramId" };
inline const juce::Identifier hit{ "hit" };
inline const juce::Identifier propertiesFile{ "propertiesFile" };
inline const juce::Identifier cmd{ "cmd" };
inline const juce::Identifier cmdURL{ "cmdURL" };
inline const juce::Identifier cmdToggle{ "cmdToggle" };
inline const juce::Identifier webURL{ "webURL" };
inline const juce::Identifier listen{ "listen" };
inline const juce::Identifier info{ "info" };
inline const juce::Identifier presetInfo{ "presetInfo" };
inline const juce::Identifier patchName{ "patchName" };
inline const juce::Identifier midi{ "midi" };
inline const juce::Identifier cc{ "cc" };
inline const juce::Identifier odest{ "odest" };
inline const juce::Identifier odestIndex{ "odestIndex" };
inline const juce::Identifier selectedURL{ "selectedURL" };
} // namespace Control

// Gradient LED
namespace GradientLed
{
inline const juce::Identifier dimmestColour{ "dimmestColour" };
inline const juce::Identifier brightestColour{ "brightestColour" };
} // namespace GradientLed

// Dynamic genre and dynamic icon
namespace DynamicGenre
{
// sourceText below has the same text as a String. Both forms are kept in this group, and since one
// namespace cannot hold two variables called source, the String has the longer name.
inline const juce::Identifier source{ "source" };
inline const juce::String fill{ "fill" };
inline const juce::String instrument{ "instrument" };
inline const juce::String technique{ "technique" };
inline const juce::String category{ "category" };
inline const juce::String instrumentName{ "instrumentName" };
inline const juce::String techniqueName{ "techniqueName" };
inline const juce::String techniqueIcon{ "techniqueIcon" };
inline const juce::String sourceText{ "source" };
inline const juce::String target{ "target" };
} // namespace DynamicGenre

// OpenGL surface
namespace OpenGL
{
inline const juce::String shader{ "shader" };
inline const juce::String fps{ "fps" };
inline const juce::String texture{ "texture" };
} // namespace OpenGL

// Image view
namespace ImageView
{
inline const juce::String image{ "image" };
inline const juce::Identifier imageFileName{ "imageFileName" };
inline const juce::Identifier mipmap{ "mipmap" };
} // namespace ImageView

// File-chooser button
namespace FileChooser
{
inline const juce::Identifier selectedFilePath{ "selectedFilePath" };
inline const juce::Identifier selectDirectories{ "selectDirectories" };
inline const juce::Identifier dialogTitle{ "dialogTitle" };
inline const juce::Identifier initialPath{ "initialPath" };
inline const juce::Identifier filePatterns{ "filePatterns" };
inline const juce::Identifier nativeDiagBox{ "nativeDiagBox" };
inline const juce::Identifier packagesAsDirectories{ "packagesAsDirectories" };
} // namespace FileChooser

// Flex boxes
namespace FlexBox
{
inline const juce::Identifier cells{ "cells" };
// ListBox::cellData is the same key. An object handed from a list box to a flex box keeps its cell
// data under the name both expect.
inline const juce::Identifier cellData{ "cellData" };
inline const juce::Identifier cellCount{ "cellCount" };
inline const juce::Identifier wrap{ "wrap" };
// An Identifier here, but a String in Button and Label. In those two groups it stands among words
// such as left and stretched that serve as values, while here it is a property name of its own.
inline const juce::Identifier centre{ "centre" };
inline const juce::Identifier autoIncIds{ "autoIncIds" };
inline const juce::Identifier horizontal{ "horizontal" };
inline const juce::Identifier spacing{ "spacing" };
inline const juce::Identifier vBars{ "vBars" };
inline const juce::Identifier vScroll{ "vScroll" };
inline const juce::Identifier hBars{ "hBars" };
inline const juce::Identifier hScroll{ "hScroll" };
inline const juce::Identifier autoScroll{ "autoScroll" };
inline const juce::Identifier scrollCellID{ "scrollCellID" };
inline const juce::Identifier showUnderlay{ "showUnderlay" };
inline const juce::Identifier zeroSize{ "zeroSize" };
inline const juce::Identifier viewPos{ "viewPos" };
inline const juce::Identifier usePropertyForIDs{ "usePropertyForIDs" };
inline const juce::Identifier scrollToBottom{ "scrollToBottom" };
inline const juce::Identifier topPadding{ "topPadding" };
inline const juce::Identifier useIconDial{ "useIconDial" };
inline const juce::Identifier alignFlexEnd{ "alignFlexEnd" };
} // namespace FlexBox

// Drag-and-drop flex box
namespace DragAndDrop
{
inline const juce::Identifier dropStroke{ "dropStroke" };
inline const juce::Identifier dropPercent{ "dropPercent" };
inline const juce::Identifier dropColour{ "dropColour" };
inline const juce::Identifier autoRearrange{ "autoRearrange" };
inline const juce::Identifier hasVariation{ "hasVariation" };
inline const juce::Identifier stateId{ "stateId" };
inline const juce::Identifier rearrange{ "rearrange" };
// Together with target, the same words as in DynamicGenre, where target is a String.
// PluginState::target is an Identifier and so is the same key as the one below.
inline const juce::Identifier source{ "source" };
inline const juce::Identifier target{ "target" };
} // namespace DragAndDrop

// Graph widget
namespace Graph
{
inline const juce::Identifier axes{ "axes" };
inline const juce::Identifier primary{ "primary" };
inline const juce::Identifier horizontal{ "horizontal" };
inline const juce::Identifier label{ "label" };
inline const juce::Identifier axisTextPosition{ "axisTextPosition" };
// With a using directive for this group, a plain log also finds the C library function of that
// name and becomes ambiguous. Writing Graph::log avoids the clash.
inline const juce::Identifier log{ "log" };
inline const juce::Identifier logBase{ "logBase" };
inline const juce::Identifier autoTicks{ "autoTicks" };
// MidiKeyboard::range is the same key. The stored value may have a different form for each widget,
// so read it only through the code of the widget that owns the object.
inline const juce::Identifier range{ "range" };
inline const juce::Identifier majorTicks{ "majorTicks" };
inline const juce::Identifier value{ "value" };
inline const juce::Identifier grid{ "grid" };
inline const juce::Identifier series{ "series" };
inline const juce::Identifier smoothing{ "smoothing" };
inline const juce::Identifier areaAlpha{ "areaAlpha" };
inline const juce::Identifier areaBaseLevel{ "areaBaseLevel" };
inline const juce::Identifier data{ "data" };
inline const juce::Identifier style{ "style" };
} // namespace Graph

// Filter-node editor
namespace FilterNodes
{
inline const juce::Identifier nodeGain{ "nodeGain" };
inline const juce::Identifier nodeFreq{ "nodeFreq" };
inline const juce::Identifier nodeQ{ "nodeQ" };
inline const juce::Identifier nodeType{ "nodeType" };
inline const juce::Identifier filterSetup{ "filterSetup" };
inline const juce::Identifier currentNode{ "currentNode" };
inline const juce::Identifier bypassNode{ "bypassNode" };
} // namespace FilterNodes

// Generic container, forwarding and pop-ups
namespace Generic
{
inline const juce::Identifier front{ "front" };
inline const juce::Identifier ignore{ "ignore" };
// forward and fwd are two separate keys, as are the longer fwd names. Setting one does not switch
// on another, and an exact lookup of fwd does not find fwdClick.
inline const juce::Identifier forward{ "forward" };
inline const juce::Identifier fwd{ "fwd" };
inline const juce::Identifier fwdClick{ "fwdClick" };
inline const juce::Identifier fwdDoubleClick{ "fwdDoubleClick" };
inline const juce::Identifier fwdClickAway{ "fwdClickAway" };
inline const juce::Identifier fwdLoad{ "fwdLoad" };
inline const juce::String full{ "full" };
inline const juce::String sub{ "sub" };
inline const juce::Identifier highlight{ "highlight" };
inline const juce::Identifier midiPopup{ "midiPopup" };
inline const juce::Identifier midiURL{ "midiURL" };
inline const juce::Identifier odestPopup{ "odestPopup" };
inline const juce::Identifier odestURL{ "odestURL" };
inline const juce::Identifier presetInfoPopup{ "presetInfoPopup" };
inline const juce::Identifier articInfoPopup{ "articInfoPopup" };
inline const juce::Identifier pitPopup{ "pitPopup" };
inline const juce::Identifier mimicDisable{ "mimicDisable" };
inline const juce::Identifier listenToChildren{ "listenToChildren" };
inline const juce::Identifier forwardScrollToSliders{ "forwardScrollToSliders" };
// Ends in Url, while absoluteURL, cmdURL, midiURL and the other address keys use capitals. The
// lookup is case-sensitive, so "forwardClicksToURL" would not find this property.
inline const juce::Identifier forwardClicksToUrl{ "forwardClicksToUrl" };
inline const juce::Identifier resizeToFitContent{ "resizeToFitContent" };
inline const juce::Identifier resizeMinimumWidth{ "resizeMinimumWidth" };
inline const juce::Identifier resizePadding{ "resizePadding" };
inline const juce::Identifier colourArray{ "colourArray" };
} // namespace Generic

// Label
namespace Label
{
inline const juce::Identifier value{ "value" };
inline const juce::Identifier flashingToggle{ "flashingToggle" };
inline const juce::Identifier editSingleClick{ "editSingleClick" };
inline const juce::Identifier editDoubleClick{ "editDoubleClick" };
inline const juce::Identifier textChange{ "textChange" };
inline const juce::Identifier enterPressed{ "enterPressed" };
inline const juce::Identifier editorTextColour{ "editorTextColour" };
inline const juce::Identifier autoResizeEditor{ "autoResizeEditor" };
inline const juce::Identifier passwordChar{ "passwordChar" };
// A copy of Control::value, and so equal to Label::value above as well: all three currently name
// one property. Because it is derived, it would follow a change to the text in Control, whereas
// Label::value is written out separately and would not.
inline const juce::Identifier controlValue{ Control::value };
inline const juce::Identifier placeholder{ "placeholder" };
inline const juce::Identifier suffix{ "suffix" };
inline const juce::Identifier omitSuffix{ "omitSuffix" };
inline const juce::String A{ "A" };
inline const juce::String i{ "i" };
// This set and the next two grow by one character at a time: digits, then the minus sign, then the
// point. They limit which characters may appear, not where. With numberChars "-1.5" passes, but so
// does "1-2.5.", so the text still has to be checked as a number afterwards.
inline const juce::String digitChars{ "0123456789" };
inline const juce::String signedDigitChars{ "0123456789-" };
inline const juce::String numberChars{ "0123456789-." };
// Digits, upper case, lower case and the hyphen, 63 characters. Underscore and space are not
// included. It has one character more than CharacterSets::lettersAndDigits and another order, so
// the two serve equally for letters and digits in a membership test but not where positions
// matter.
inline const juce::String identifierChars{ "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-" };
inline const juce::Identifier kerning{ "kerning" };
inline const juce::Identifier hScale{ "hScale" };
inline const juce::Identifier hAlign{ "hAlign" };
inline const juce::Identifier vAlign{ "vAlign" };
inline const juce::Identifier textColour{ "textColour" };
// An ordinary name in C++, although it is a keyword in C. A header that defines restrict as a
// macro before this point would break the line.
inline const juce::Identifier restrict { "restrict" };
inline const juce::Identifier restrictStart{ "restrictStart" };
inline const juce::Identifier restrictEnd{ "restrictEnd" };
inline const juce::Identifier chars{ "chars" };
// intType and floatType carry a suffix because int and float are C++ keywords; the texts are the
// bare words.
inline const juce::String intType{ "int" };
inline const juce::String floatType{ "float" };
inline const juce::String alphanumeric{ "alphanumeric" };
inline const juce::Identifier reduceClickWidth{ "reduceClickWidth" };
// Two sets of three: left, centre and right run across, top, middle and bottom run down. The
// midpoint has a different word in each, so "centre" is not a match for middle.
inline const juce::String left{ "left" };
inline const juce::String centre{ "centre" };
inline const juce::String right{ "right" };
inline const juce::String top{ "top" };
inline const juce::String middle{ "middle" };
inline const juce::String bottom{ "bottom" };
inline const juce::Identifier infoPanel{ "infoPanel" };
inline const juce::Identifier dragUnit{ "dragUnit" };
inline const juce::Identifier upperCase{ "upperCase" };
inline const juce::Identifier leading{ "leading" };
inline const juce::Identifier convert{ "convert" };
inline const juce::Identifier underlineGap{ "underlineGap" };
} // namespace Label

// Code editor
namespace CodeEditor
{
inline const juce::Identifier codeTokeniser{ "codeTokeniser" };
inline const juce::String cpp{ "cpp" };
inline const juce::String xml{ "xml" };
inline const juce::String lua{ "lua" };
} // namespace CodeEditor

// MIDI keyboard
namespace MidiKeyboard
{
inline const juce::Identifier midiChannel{ "midiChannel" };
inline const juce::Identifier range{ "range" };
inline const juce::Identifier disabled{ "disabled" };
inline const juce::Identifier whiteWidth{ "whiteWidth" };
inline const juce::Identifier blackWidth{ "blackWidth" };
inline const juce::Identifier keyboard{ "keyboard" };
// Offsets exist for C, D, F, G and A only, because those are the white keys with a black key
// directly above them. E and B are followed by another white key a semitone higher, so they need
// none.
inline const juce::Identifier blackOffsetC{ "blackOffsetC" };
inline const juce::Identifier blackOffsetD{ "blackOffsetD" };
inline const juce::Identifier blackOffsetF{ "blackOffsetF" };
inline const juce::Identifier blackOffsetG{ "blackOffsetG" };
inline const juce::Identifier blackOffsetA{ "blackOffsetA" };
inline const juce::Identifier activeColour{ "activeColour" };
inline const juce::Identifier inactiveColour{ "inactiveColour" };
inline const juce::Identifier disabledColour{ "disabledColour" };
inline const juce::Identifier keyswitches{ "keyswitches" };
inline const juce::Identifier activeKeyswitches{ "activeKeyswitches" };
inline const juce::Identifier keyswitchNames{ "keyswitchNames" };
inline const juce::Identifier keyswitchShift{ "keyswitchShift" };
inline const juce::Identifier showKeyswitches{ "showKeyswitches" };
// Alpha 99 is 153, and 153 / 255 is 60 percent, so what lies beneath shows through. The colour
// itself is red ef (239), green ab (171) and blue 11 (17). The inactive colour below uses the same
// alpha, which keeps the two equally strong.
inline const juce::String defaultActiveColour{ "argb#99efab11" };
inline const juce::String defaultInactiveColour{ "argb#9905c15e" };
// With alpha 00 the colour is fully transparent and painting with it leaves the picture unchanged.
// Its red, green and blue digits therefore have no visible effect until the alpha is raised.
inline const juce::String defaultDisabledColour{ "argb#00000000" };
inline const juce::Identifier colourKeys{ "colourKeys" };
} // namespace MidiKeyboard

// List box and page switcher
namespace ListBox
{
inline const juce::Identifier rows{ "rows" };
inline const juce::Identifier buttonGenre{ "buttonGenre" };
inline const juce::Identifier externalCellCount{ "externalCellCount" };
inline const juce::Identifier cellData{ "cellData" };
inline const juce::Identifier pageWrap{ "pageWrap" };
} // namespace ListBox

// Sliders
namespace Slider
{
// The braces matter on Windows, where system headers may define min and max as macros with
// arguments. Such macros expand only before an opening parenthesis, so this form stays intact,
// while min( "min" ) would not.
inline const juce::Identifier min{ "min" };
inline const juce::Identifier max{ "max" };
inline const juce::Identifier step{ "step" };
inline const juce::Identifier skew{ "skew" };
inline const juce::Identifier symmetricSkew{ "symmetricSkew" };
inline const juce::Identifier scrollable{ "scrollable" };
inline const juce::Identifier snapToDefault{ "snapToDefault" };
// Only a name for a property: the actual default has to be read from the object that holds it, and
// nothing here keeps it between min and max.
inline const juce::Identifier defaultValue{ "defaultValue" };
inline const juce::Identifier clickEnable{ "clickEnable" };
inline const juce::Identifier inverted{ "inverted" };
inline const juce::Identifier reset{ "reset" };
inline const juce::Identifier gesture{ "gesture" };
inline const juce::String vlin{ "vlin" };
inline const juce::String hlin{ "hlin" };
inline const juce::String vbar{ "vbar" };
inline const juce::String hbar{ "hbar" };
// This text is part of both vdial and hdial, so a contains test for it matches three styles.
// Compare the whole text, or test for the prefixed forms first.
inline const juce::String dial{ "dial" };
inline const juce::String vdial{ "vdial" };
inline const juce::String hdial{ "hdial" };
// From here on the slider entries are Strings, unlike those at the top of the group. Used as
// property names they are converted to Identifiers at each call, which works but costs a pool
// lookup.
inline const juce::String popupPos{ "popupPos" };
inline const juce::String left{ "left" };
inline const juce::String hidePopups{ "hidePopups" };
inline const juce::String popupShift{ "popupShift" };
inline const juce::String deepEnable{ "deepEnable" };
inline const juce::String editPopup{ "editPopup" };
} // namespace Slider

// Meters
namespace Meter
{
inline const juce::Identifier meterValue{ "meterValue" };
inline const juce::Identifier meter{ "meter" };
} // namespace Meter

// Step sequencer
namespace StepSequencer
{
inline const juce::Identifier cellCount{ "cellCount" };
inline const juce::Identifier sequenceState{ "sequenceState" };
inline const juce::Identifier sequencePosition{ "sequencePosition" };
// Colour lists of the product action buttons.
inline const juce::StringArray actionButtonColours{ "0xffbcccd4", "", "0xffbcccd4" };
// Three entries, as in the list above, so the same index reads the matching colour from either.
// The first and last are the same red and differ only in alpha: 7f is 127, about half opaque, and
// ff is fully opaque. The prefix is "0x", not the "argb#" of the colour texts elsewhere, so the
// two forms need different handling when parsed. Reading past the end of a juce::StringArray
// returns an empty string.
inline const juce::StringArray actionButtonAlertColours{ "0x7fff0000", "", "0xffff0000" };
} // namespace StepSequencer

// Further keys
namespace Further
{
inline const juce::Identifier layers{ "layers" };
inline const juce::Identifier sustain{ "sustain" };
inline const juce::Identifier iconColour{ "iconColour" };
} // namespace Further

// Unit-conversion type names and unit texts
namespace Units
{
inline const juce::String gain{ "gain" };
inline const juce::String percent{ "%" };
inline const juce::String dB{ "dB" };
// With a using directive for Units, a plain time also finds the C library function and becomes
// ambiguous, so write Units::time.
inline const juce::String time{ "time" };
inline const juce::String kms{ "kms" };
inline const juce::String ms{ "ms" };
inline const juce::String s{ "s" };
inline const juce::String pan{ "pan" };
inline const juce::String width{ "width" };
inline const juce::String tune{ "tune" };
inline const juce::String value{ "value" };
inline const juce::String sw{ "sw" };
inline const juce::String radio{ "radio" };
inline const juce::String frequency{ "frequency" };
// Begins with the whole text of frequency above. A startsWith test for frequency accepts this type
// too, so the longer name has to be tested first or the full text compared.
inline const juce::String frequencySV2{ "frequencySV2" };
inline const juce::String Hz{ "Hz" };
// Ends with the text of Hz. When a unit is stripped from typed text, kHz must be tested first:
// otherwise "2 kHz" matches Hz and is read as 2 instead of 2000.
inline const juce::String kHz{ "kHz" };
inline const juce::String beat{ "beat" };
inline const juce::String multiBeat{ "multiBeat" };
// A label, not a number to parse. getDoubleValue stops at the slash and returns 1, so the fraction
// 0.0625 has to come from a comparison with this text or from separate parsing of both parts.
inline const juce::String sixteenth{ "1/16" };
inline const juce::String bw{ "bw" };
inline const juce::String q{ "q" };
inline const juce::String phase{ "phase" };
inline const juce::String bits{ "bits" };
inline const juce::String sratio{ "sratio" };
inline const juce::String harmony{ "harmony" };
inline const juce::String slope{ "slope" };
inline const juce::String eqBandType{ "eqBandType" };
inline const juce::String eqRoute{ "eqRoute" };
inline const juce::String hammmersReverseTime{ "hammmersReverseTime" };
inline const juce::String hammmersReverseBeat{ "hammmersReverseBeat" };
inline const juce::String vellandoSpeed{ "vellandoSpeed" };
inline const juce::String resonateDelayTime{ "resonateDelayTime" };
inline const juce::String resonateDelayBeat{ "resonateDelayBeat" };
inline const juce::String fracturedSpeed{ "fracturedSpeed" };
inline const juce::String phaserSpeed{ "phaserSpeed" };
inline const juce::String delaySync{ "delaySync" };
// Has the same text as gain at the top of the group, so a comparison cannot tell them apart. In a
// chain of tests that contains both, the branch for the second one is never reached.
inline const juce::String gainMode{ "gain" };
inline const juce::String hammersReverse{ "hammersReverse" };
// The common beginning of resonateDelayTime and resonateDelayBeat. A prefix test with it covers
// all three, while an equality test matches only this one.
inline const juce::String resonateDelay{ "resonateDelay" };
inline const juce::String productMode{ "productMode" };
} // namespace Units

// Plug-in state and property-change objects
namespace PluginState
{
inline const juce::Identifier subgroupIdx{ "subgroupIdx" };
inline const juce::Identifier version{ "version" };
inline const juce::Identifier plugin{ "plugin" };
inline const juce::Identifier pitchStretchQuality{ "pitchStretchQuality" };
// Stands with target and property, the parts needed to describe one property change: which object,
// which key and the new value. The text is that of Control::value, so an object that uses this key
// for a change record cannot also keep a control's value under it.
inline const juce::Identifier value{ "value" };
inline const juce::Identifier target{ "target" };
inline const juce::Identifier property{ "property" };
} // namespace PluginState

} // namespace Orvane::SVGNames

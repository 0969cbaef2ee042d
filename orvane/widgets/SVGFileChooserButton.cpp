/*
 * Opens an asynchronous folder dialogue on a click and stores the chosen path in the button's
 * property tree. Property changes are copied into plain members, and buttonClicked gathers those
 * into a request for a chooser made by chooserFactory. The result arrives later through a
 * callback, so the chooser is kept in a member until then, and the callback checks that the button
 * still exists before it acts.
 */
#include "orvane/widgets/SVGFileChooserButton.h"

#include "orvane/svg/SVGNames.h"

namespace Orvane
{
namespace
{
namespace Names = SVGNames;
namespace ChooserKeys = SVGNames::FileChooser;

const juce::String defaultTitle("Please select the file you want to load...");
const juce::String defaultPatterns("*.*");

class SystemFolderChooser : public SVGFileChooserButton::FolderChooser
{
public:
    void launch(const SVGFileChooserButton::ChooserRequest& request,
                std::function<void(const juce::File&)> onResult) override
    {
        // The dialogue object is a member because launchAsync returns at once: as a local it would
        // be destroyed, and the dialogue with it, before the user could choose.
        chooser = std::make_unique<juce::FileChooser>(request.title, request.initialPath, request.filePatterns,
                                                      request.nativeDialog, request.packagesAsDirectories, nullptr);
        // Without canSelectFiles in the flags, only folders can be chosen.
        const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
        // getResult gives an empty File after a cancel, which is passed on unchanged for the
        // receiver to test.
        chooser->launchAsync(
            flags, [report = std::move(onResult)](const juce::FileChooser& closed) { report(closed.getResult()); });
    }

private:
    std::unique_ptr<juce::FileChooser> chooser;
};

// Only a full path names a folder to start in; anything else starts in the home folder.
juce::File startFolder(const juce::String& text)
{
    // juce::File expects an absolute path, so a text such as "Music/Loops" must not reach its
    // constructor. An empty text is not absolute either and also leads to the home folder.
    if (juce::File::isAbsolutePath(text))
        return juce::File(text);
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}
} // namespace

std::unique_ptr<SVGFileChooserButton::FolderChooser> SVGFileChooserButton::createSystemChooser()
{
    return std::make_unique<SystemFolderChooser>();
}

SVGFileChooserButton::SVGFileChooserButton(const SVGManager& managerToUse,
                                           const std::shared_ptr<juce::XmlElement>& templateDocument,
                                           const juce::XmlElement* placingElement)
    : SVGButton(managerToUse, templateDocument, placingElement),
      dialogTitle(defaultTitle),
      initialPath(juce::File::getSpecialLocation(juce::File::userHomeDirectory))
{
    auto& props = SVGClass::properties;
    // These writes replace what the tree holds for the keys and tell other listeners, but not this
    // button, so its members are not updated from them.
    props.setPropertyExcludingListener(this, ChooserKeys::dialogTitle, defaultTitle, nullptr);
    props.setPropertyExcludingListener(this, ChooserKeys::filePatterns, defaultPatterns, nullptr);
    props.setPropertyExcludingListener(this, ChooserKeys::nativeDiagBox, true, nullptr);
    props.setPropertyExcludingListener(this, ChooserKeys::packagesAsDirectories, false, nullptr);
    props.setPropertyExcludingListener(this, ChooserKeys::selectDirectories, false, nullptr);
}

SVGFileChooserButton::~SVGFileChooserButton() { chooser.reset(); }

void SVGFileChooserButton::valueTreePropertyChanged(juce::ValueTree& changed, const juce::Identifier& key)
{
    auto& props = SVGClass::properties;
    if (changed != props)
        return;

    // SVGButton's own handler is not called from here; applyProperty is the only shared handling,
    // and the keys below are this class's own.
    applyProperty(*this, key, true);

    if (isProperty(ChooserKeys::dialogTitle, key))
        dialogTitle = props[ChooserKeys::dialogTitle].toString();
    if (isProperty(ChooserKeys::initialPath, key))
        initialPath = startFolder(props[ChooserKeys::initialPath].toString());
    if (isProperty(ChooserKeys::filePatterns, key))
        filePatterns = props[ChooserKeys::filePatterns].toString();
    if (isProperty(ChooserKeys::nativeDiagBox, key))
        nativeDialog = varToBool(props[ChooserKeys::nativeDiagBox]);
    if (isProperty(ChooserKeys::packagesAsDirectories, key))
        packagesAsDirectories = varToBool(props[ChooserKeys::packagesAsDirectories]);
    if (isProperty(ChooserKeys::selectDirectories, key))
        selectDirectories = varToBool(props[ChooserKeys::selectDirectories]);
}

void SVGFileChooserButton::buttonClicked(juce::Button*)
{
    // Calling an empty std::function would throw.
    if (!chooserFactory)
        return;
    // A second click while a chooser is open destroys the earlier one, which then never reports.
    chooser = chooserFactory();
    if (chooser == nullptr)
        return;

    // The chooser reports after this call returns; the button may be gone by then.
    const juce::Component::SafePointer<juce::Component> alive(this);
    // A ValueTree copy is a handle to the same data, so the callback writes to the button's real
    // properties without capturing this.
    juce::ValueTree props = SVGClass::properties;
    // The settings are those at the moment of the click; later property changes apply from the
    // next click.
    chooser->launch({ dialogTitle, initialPath, filePatterns, nativeDialog, packagesAsDirectories },
                    [alive, props](const juce::File& result) mutable {
                        if (alive == nullptr)
                            return;
                        // The window under the closed dialogue is not exposed again by every window manager:
                        // without this the dialogue's picture stays over it until something else repaints.
                        if (auto* top = alive->getTopLevelComponent())
                            top->repaint();
                        // Tested after the repaint, because a cancelled dialogue can leave its
                        // picture behind as well.
                        if (result == juce::File())
                            return;
                        // Choosing the folder that is already stored sends no change message,
                        // since ValueTree only reports values that differ.
                        props.setProperty(ChooserKeys::selectedFilePath, result.getFullPathName(), nullptr);
                    });
}
} // namespace Orvane

#pragma once

#include "orvane/widgets/SVGButton.h"

#include <functional>
#include <memory>

namespace Orvane
{
// A button that opens a folder chooser and writes the chosen folder's full path to "selectedFilePath" (a
// cancelled chooser writes nothing). After construction only its own keys ("dialogTitle", "initialPath",
// "filePatterns", "nativeDiagBox", "packagesAsDirectories", "selectDirectories") and the shared ones act.
class SVGFileChooserButton : public SVGButton
{
public:
    static constexpr const char* classKeyword = "FileChooserButton";

    // What a chooser is asked for.
    struct ChooserRequest
    {
        juce::String title;
        juce::File initialPath;
        juce::String filePatterns;
        bool nativeDialog = true;
        bool packagesAsDirectories = false;
    };

    // A folder chooser that reports once, later, on the message thread: the chosen folder, or an empty file
    // when cancelled. Deleting it before it reports means it never reports.
    class FolderChooser
    {
    public:
        virtual ~FolderChooser() = default;
        virtual void launch(const ChooserRequest& request, std::function<void(const juce::File&)> onResult) = 0;
    };

    using ChooserFactory = std::function<std::unique_ptr<FolderChooser>()>;

    SVGFileChooserButton(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                         const juce::XmlElement* placingElement);
    ~SVGFileChooserButton() override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void buttonClicked(juce::Button*) override;

    // The system's chooser (juce::FileChooser, launched asynchronously) unless replaced.
    static std::unique_ptr<FolderChooser> createSystemChooser();

    juce::String dialogTitle;
    juce::File initialPath;
    juce::String filePatterns;
    bool nativeDialog = true;
    bool packagesAsDirectories = false;
    bool selectDirectories = false;

    // Makes the chooser of each click; tests give one that reports a preset result.
    ChooserFactory chooserFactory{ &createSystemChooser };

private:
    // The chooser of the last click, open until it reports.
    std::unique_ptr<FolderChooser> chooser;
};
} // namespace Orvane

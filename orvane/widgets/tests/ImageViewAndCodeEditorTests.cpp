#include "orvane/widgets/SVGCodeEditor.h"
#include "orvane/widgets/SVGImageView.h"

#include "orvane/svg/SVGManager.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

// The image view (file and resource images, the reduced-copy chain and which copy is drawn) and the code editor.
namespace
{
using Orvane::SVGCodeEditor;
using Orvane::SVGImageView;

juce::MemoryBlock pngOf(int width, int height, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    image.clear(image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

// A manager whose embedded resources are the images a test gives it; it remembers the names asked for.
struct ImageManager : Orvane::SVGManager
{
    std::shared_ptr<juce::InputStream> createStream(const juce::String& name) const override
    {
        asked.add(name);
        if (!resources.contains(name))
            return {};
        return std::make_shared<juce::MemoryInputStream>(resources.at(name), true);
    }

    std::map<juce::String, juce::MemoryBlock> resources;
    mutable juce::StringArray asked;
};

struct ImageView : ::testing::Test
{
    juce::String writePng(const std::string& name, int width, int height)
    {
        const auto block = pngOf(width, height, juce::Colours::red);
        testsupport::writeFile(folder / name, std::string(static_cast<const char*>(block.getData()), block.getSize()));
        return juce::String((folder / name).string());
    }

    testsupport::TempFolder folder;
    ImageManager manager;
    SVGImageView view{ manager, nullptr, nullptr };
};

TEST_F(ImageView, FilePathsAreReadDirectlyAndOtherTextsGoThroughTheManagersResources)
{
    view.setProperty("imageFileName", writePng("wide.png", 30, 10));
    EXPECT_EQ(view.getImage().getBounds(), juce::Rectangle<int>(0, 0, 30, 10));
    EXPECT_TRUE(manager.asked.isEmpty());

    manager.resources["pictures/tile.png"] = pngOf(7, 5, juce::Colours::blue);
    view.setProperty("imageFileName", "pictures/tile.png");
    EXPECT_EQ(view.getImage().getBounds(), juce::Rectangle<int>(0, 0, 7, 5));

    // A resource that does not exist keeps the image shown; a missing file and an empty text clear it.
    view.setProperty("imageFileName", "pictures/none.png");
    EXPECT_EQ(view.getImage().getWidth(), 7);
    view.setProperty("imageFileName", juce::String((folder / "none.png").string()));
    EXPECT_TRUE(view.getImage().isNull());
    view.setProperty("imageFileName", "pictures/tile.png");
    view.setProperty("imageFileName", "");
    EXPECT_TRUE(view.getImage().isNull());
}

TEST_F(ImageView, ALargeImageKeepsThreeQuarterCopiesDownTo1024AndDrawsTheOneJustAboveTheTarget)
{
    // Turned on before any image: the chain holds only the empty image until an image comes.
    view.setProperty("mipmap", true);
    ASSERT_EQ(view.mipmaps.size(), 1);
    EXPECT_TRUE(view.mipmaps[0].isNull());

    view.setProperty("imageFileName", writePng("large.png", 4000, 1000));
    juce::StringArray sizes;
    for (const auto& image : view.mipmaps)
        sizes.add(juce::String(image.getWidth()) + "x" + juce::String(image.getHeight()));
    EXPECT_EQ(sizes.joinIntoString(" "), "4000x1000 3000x750 2250x562 1687x421 1265x315 948x236");

    struct Case
    {
        int width, height, expectedWidth;
    };
    for (const auto& c : { Case{ 1000, 250, 1265 }, Case{ 4000, 1000, 4000 }, Case{ 5000, 1250, 4000 },
                           Case{ 2000, 500, 2250 }, Case{ 100, 25, 948 } })
        EXPECT_EQ(view.chooseImage(c.width, c.height).getWidth(), c.expectedWidth) << c.width << "x" << c.height;

    // Painting works the target out from the component size and the display scale: tint two copies to see which
    // one is drawn.
    view.mipmaps.getReference(4).clear(view.mipmaps[4].getBounds(), juce::Colours::lime);
    view.mipmaps.getReference(5).clear(view.mipmaps[5].getBounds(), juce::Colours::blue);
    view.setSize(1000, 250);
    const auto drawnColour = [this](double scale) {
        view.displayScale = [scale](const juce::Component&) { return scale; };
        juce::Image canvas(juce::Image::ARGB, 1000, 250, true);
        juce::Graphics g(canvas);
        view.paint(g);
        return canvas.getPixelAt(500, 125);
    };
    EXPECT_EQ(drawnColour(1.0), juce::Colours::lime);
    EXPECT_EQ(drawnColour(2.0), juce::Colours::blue); // a target of 500 x 125: the smallest copy
    view.setProperty("mipmap", false);
    EXPECT_EQ(drawnColour(1.0), juce::Colours::red); // copies kept but not used

    // Small images get no copies (turning the chain back on rebuilds it for the image shown).
    view.setProperty("imageFileName", writePng("small.png", 1024, 300));
    EXPECT_EQ(view.mipmaps.size(), 6);
    view.setProperty("mipmap", true);
    EXPECT_EQ(view.mipmaps.size(), 1);
}

struct CodeEditor : ::testing::Test
{
    Orvane::SVGManager manager;
    SVGCodeEditor editor{ manager, nullptr, nullptr };
};

TEST_F(CodeEditor, ValueReplacesTheTextAndAppendAddsExactlyWhatItIsGiven)
{
    editor.setProperty("value", "first line\nsecond");
    EXPECT_EQ(editor.document.getAllContent(), "first line\nsecond");
    editor.setText("");
    editor.appendText("a");
    editor.appendText("b");
    EXPECT_EQ(editor.document.getAllContent(), "ab");
    editor.appendText("\nc");
    EXPECT_EQ(editor.document.getAllContent(), "ab\nc");
}

TEST_F(CodeEditor, ScrollToEndShowsTheLastLinesAndShortDocumentsFromTheTop)
{
    editor.setSize(300, 200);
    juce::String text;
    for (int line = 0; line < 100; ++line)
        text << "line " << line << "\n";
    editor.setText(text.trimEnd());
    ASSERT_EQ(editor.document.getNumLines(), 100);
    editor.scrollToEnd();
    EXPECT_EQ(editor.editor->getFirstLineOnScreen(), 97);

    editor.setText("one\ntwo");
    editor.scrollToEnd();
    EXPECT_EQ(editor.editor->getFirstLineOnScreen(), 0);
}

TEST_F(CodeEditor, ReadOnlyStopsTypingButNotTheApplicationsText)
{
    editor.setSize(300, 200);
    editor.setProperty("readOnly", true);
    editor.editor->insertTextAtCaret("typed");
    EXPECT_EQ(editor.document.getAllContent(), "");
    editor.appendText("log\n");
    EXPECT_EQ(editor.document.getAllContent(), "log\n");
    editor.setProperty("readOnly", false);
    editor.editor->insertTextAtCaret("typed");
    EXPECT_TRUE(editor.document.getAllContent().contains("typed"));
}
} // namespace

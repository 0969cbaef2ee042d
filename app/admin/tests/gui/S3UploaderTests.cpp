/*
 * Checks the page that displays the stored S3 settings, above all that the secret stays hidden.
 * The mock core supplies the settings before a screen is built, and the tests then read the values
 * back from its labels. The secret is looked for in the label, the accessibility title and the
 * captured log. A second test covers empty settings, the hidden action button and the cancel
 * handler.
 */
#include "app/admin/S3UploaderController.h"
#include "app/admin/tests/gui/AdminTesting.h"

#include "testsupport/LogCapture.h"

using namespace AdminTesting;
using testing::Return;

namespace
{
class S3Page : public ScreenTest
{
protected:
    void settingsAre(const std::map<std::string, std::string>& values)
    {
        // Keys missing from the map answer with an empty string, so a later call fully replaces
        // the earlier settings.
        for (const char* key : { "s3_key", "s3_secret", "s3_bucket", "s3_region" })
            ON_CALL(*core, getAdminData(juce::String(key)))
                .WillByDefault(Return(juce::String(values.count(key) != 0 ? values.at(key) : "")));
    }
    juce::String shown(const char* id) const { return valueOf(find(screen->getView(), id)); }

    std::unique_ptr<S3UploaderController> screen;
};
} // namespace

TEST_F(S3Page, ShowsTheFourSettingsWithTheSecretMasked)
{
    const std::string secret = "wJiejBTlvKCXP/J8GAMUQ";
    settingsAre({ { "s3_key", "AKIDEXAMPLE" },
                  { "s3_secret", secret },
                  { "s3_bucket", "staff-bucket" },
                  { "s3_region", "eu-west-2" } });
    // Capturing starts before the screen is built, so lines logged while it loads the settings are
    // checked as well.
    testsupport::LogCapture log("%v");
    screen = std::make_unique<S3UploaderController>(*context, "");

    EXPECT_EQ(shown("titleLabel"), "S3 Upload");
    EXPECT_EQ(shown("subtitleLabel"), "Amazon S3 Server settings.");
    EXPECT_EQ(shown("s3Key"), "AKIDEXAMPLE");
    EXPECT_EQ(shown("s3Bucket"), "staff-bucket");
    EXPECT_EQ(shown("s3Region"), "eu-west-2");

    const auto masked = shown("s3Secret");
    EXPECT_EQ(masked, juce::String::fromUTF8(S3UploaderController::secretMask));
    // Stricter than searching for the whole secret: a mask that let even one of its characters
    // through would fail.
    for (const char c : secret)
        EXPECT_FALSE(masked.containsChar(static_cast<juce::juce_wchar>(c))) << c;
    // The mask does not tell the secret's length either.
    settingsAre({ { "s3_secret", "x" } });
    // The first secret has 21 characters and this one has 1, yet both screens must show the same
    // mask.
    S3UploaderController shortSecret(*context, "");
    EXPECT_EQ(valueOf(find(shortSecret.getView(), "s3Secret")), masked);

    auto* label = find(screen->getView(), "s3Secret");
    // A label without a handler exposes no title, so there is nothing to check then.
    if (auto* handler = label->getAccessibilityHandler())
    {
        EXPECT_FALSE(handler->getTitle().contains(secret)) << "accessibility title";
    }
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(S3Page, WithNoSettingsStoredAllValuesAreEmptyAndTheHiddenActionOnlyClearsTheOutput)
{
    settingsAre({});
    screen = std::make_unique<S3UploaderController>(*context, "/ignored");
    // An unset secret shows as empty and not as the mask, so staff can tell that it is missing.
    for (const char* id : { "s3Key", "s3Secret", "s3Bucket", "s3Region" })
        EXPECT_EQ(shown(id), "") << id;

    auto* action = find<Orvane::SVGButton>(screen->getView(), "downloadButton");
    auto* output = find<Orvane::SVGCodeEditor>(screen->getView(), "outputLabel");
    ASSERT_NE(action, nullptr);
    ASSERT_NE(output, nullptr);
    EXPECT_FALSE(action->isVisible());
    EXPECT_FALSE(find(screen->getView(), "locationSelector")->isVisible());
    EXPECT_FALSE(action->isEnabled()) << "no folder chosen";
    find<Orvane::SVGButton>(screen->getView(), "locationSelector")->setProperty("selectedFilePath", "/tmp");
    EXPECT_TRUE(action->isEnabled());
    // Gives the action something to clear; otherwise the empty check would pass without it.
    output->setText("earlier");
    // The button is hidden, so its click is set as a property, and the message loop runs before
    // the result is read.
    action->setProperty("clicked", true);
    Orvane::Testing::runMessageLoopFor(20);
    EXPECT_EQ(output->document.getAllContent(), "");

    int cancels = 0;
    screen->setCancelHandler([&cancels] { ++cancels; });
    click(find(screen->getView(), "cancelButton"));
    EXPECT_EQ(cancels, 1);
}

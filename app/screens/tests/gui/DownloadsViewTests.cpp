/*
 * Drives the downloads page with invented library records and checks its rows, controls, quit
 * guard and calls to the core. Data flows from library() through deliver(), which makes the mock
 * core return the records and refreshes the product state, to the page, which builds its rows in
 * refreshDownloads(). Later changes come either through another deliver() and refresh or through
 * libraryStatusChanged() for a single library. The tests read the result through getRows() for the
 * data and cell() and control() for the components on screen.
 */
#include "app/screens/DownloadsViewController.h"
#include "app/screens/ProductStateController.h"

#include "app/shell/tests/gui/ShellViews.h"
#include "app/shell/tests/support/MockQuarrowInterface.h"
#include "app/shell/tests/support/ProductRecords.h"
#include "orvane/widgets/PathSlider.h"
#include "orvane/widgets/SVGCachedFlexBox.h"
#include "orvane/widgets/SVGLabel.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using testing::NiceMock;
using testing::Return;

namespace
{
// One number serves as both IDs and as part of the titles. In these tests phase 5 lands under
// Downloading, 6 under Installing and 8 shows the failure text, while 0 and 7 give no row; run
// state 1 shows as running and 2 as paused. The short and long texts do not follow the phase, and
// the install share stays at 30 so that it can be told from the default download share of 40.
qwcore::OwnedLibrary library(std::uint64_t id, std::int32_t phase, std::int32_t runState, double percent = 40.0)
{
    auto record = testsupport::makeLibrary({ id, id, 1, false, "Library", 100, false, 0, "" });
    record.display_group = "Product " + juce::String(static_cast<juce::int64>(id));
    record.title_without_version_number = record.display_group;
    record.status.phase = phase;
    record.status.runState = runState;
    record.status.shortText = "Paused";
    record.status.longText = "Downloading";
    record.status.downloadPercent = percent;
    record.status.installPercent = 30.0;
    return record;
}

// Searches depth first through all levels, where juce's findChildWithID() looks at direct children
// only. The parent itself is not compared. A null parent gives null, so find(cell(row), name) also
// works for a row without a cell.
juce::Component* find(juce::Component* parent, const juce::String& id)
{
    if (parent == nullptr)
        return nullptr;
    for (auto* child : parent->getChildren())
    {
        if (child->getComponentID() == id)
            return child;
        if (auto* found = find(child, id))
            return found;
    }
    return nullptr;
}

// The page hosted where the home view puts it, over a product list the mock core delivers.
class DownloadsPage : public testing::Test
{
protected:
    DownloadsPage()
    {
        environment.set("VA_SETTINGS_DIR", (tmp / "Settings").string());
        std::filesystem::create_directories(tmp / "Settings");
        context = std::make_unique<ShellTesting::MockContext>(core, false);
        // The progress bars' class is one the main content component adds; it must be known before the genres.
        context->svgManager->registerClass<Orvane::PathSlider>();
        ShellTesting::registerShellViews(*context->svgManager);
        context->productState = std::make_shared<ProductStateController>(core);
        home.setComponentID("HomeView");
        content.setComponentID("contentView");
        home.addAndMakeVisible(content);
        home.setSize(960, 600);
        content.setSize(960, 600);
    }

    // Wraps each library in a product of its own. WillOnce allows a single fetch for each
    // delivery, so a page that asked the core for the products again would fail the test.
    void deliver(const std::vector<qwcore::OwnedLibrary>& libraries)
    {
        std::vector<OwnedProduct> products;
        for (const auto& l : libraries)
        {
            OwnedProduct product;
            product.setLibraries({ l });
            products.push_back(product);
        }
        EXPECT_CALL(*core, getOwnedProducts()).WillOnce(Return(products));
        context->productState->refresh();
    }

    // The records are in place before the page is made, and the rows are built last, once the view
    // has its parent and size.
    void open(const std::vector<qwcore::OwnedLibrary>& libraries)
    {
        deliver(libraries);
        page = std::make_unique<DownloadsViewController>(*context);
        content.addAndMakeVisible(page->getView());
        page->getView()->setBounds(0, 0, 960, 600);
        page->refreshDownloads();
    }

    // Cells carry their row index as component ID and are found by it, not by their place among
    // the cell components. Titles take up an index too, so under a single title the first library
    // is row 1.
    juce::Component* cell(int row) const
    {
        auto* list = page->getDownloadsList();
        for (int i = 0; i < list->getNumCellComponents(); ++i)
            if (list->getCellComponent(i)->getComponentID() == juce::String(row))
                return list->getCellComponent(i);
        return nullptr;
    }

    Orvane::SVGClass* control(int row, const juce::String& name) const
    {
        return dynamic_cast<Orvane::SVGClass*>(find(cell(row), name));
    }

    // Turns the row data into short text such as "title Downloading, row 1". The number after
    // "row" is the library's ID, not its position in the list.
    juce::StringArray describeRows() const
    {
        juce::StringArray lines;
        for (const auto& row : page->getRows())
            lines.add(row["genre"].toString() == "DownloadsTitleRow" ? "title " + row["targets"][0]["value"].toString()
                                                                     : "row " + row["library_version_id"].toString());
        return lines;
    }

    testsupport::TempFolder tmp;
    testsupport::ScopedEnvironment environment;
    std::shared_ptr<NiceMock<MockQuarrowInterface>> core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    std::unique_ptr<ShellTesting::MockContext> context;
    juce::Component home, content;
    std::unique_ptr<DownloadsViewController> page;
};
} // namespace

TEST_F(DownloadsPage, NothingActiveShowsOnlyTheEmptyTextWithTheGuardOff)
{
    open({ library(1, 7, 0), library(2, 0, 0) });
    EXPECT_TRUE(page->getRows().isEmpty());
    auto* empty = dynamic_cast<Orvane::SVGLabel*>(find(page->getView(), "emptyLabel"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->Orvane::SVGClass::properties["value"].toString(), "No downloads in progress");
    EXPECT_FALSE(context->quitGuardActive);
    EXPECT_EQ(context->quitGuardText, "");
}

// The page holds the quit guard for downloads only: a refresh while an optimisation runs leaves that
// optimisation's guard on, whether or not downloads start and end in the meantime.
TEST_F(DownloadsPage, ARefreshDuringAnOptimisationKeepsItsGuard)
{
    // Joins state and text in one string; with no holder left the text is empty, which is why the
    // last check expects "off " with a trailing space.
    const auto guard = [this] { return (context->quitGuardActive ? "on " : "off ") + context->quitGuardText; };
    context->setQuitGuard(QuarrowContext::QuitGuardHolder::optimisation, true, "optimisation");
    open({ library(1, 7, 0) });
    EXPECT_EQ(guard(), "on optimisation") << "nothing downloads";

    deliver({ library(1, 5, 1) });
    page->refreshDownloads();
    EXPECT_EQ(guard(), "on download") << "a download began after the optimisation";
    context->setQuitGuard(QuarrowContext::QuitGuardHolder::optimisation, false);
    EXPECT_EQ(guard(), "on download") << "the optimisation ended, the download goes on";

    // Taken again while the download still holds the guard, so the next refresh has to release the
    // download's claim and leave this one.
    context->setQuitGuard(QuarrowContext::QuitGuardHolder::optimisation, true, "optimisation");
    deliver({ library(1, 7, 0) });
    page->refreshDownloads();
    EXPECT_EQ(guard(), "on optimisation") << "the download ended, the optimisation goes on";
    context->setQuitGuard(QuarrowContext::QuitGuardHolder::optimisation, false);
    EXPECT_EQ(guard(), "off ");
}

TEST_F(DownloadsPage, RunningAndPausedDownloadsUnderOneTitle)
{
    // Library 1 runs at 40 percent, library 2 is paused and library 3 runs at 0 percent, which
    // must read as preparing. All three share one title, so their IDs match their row indexes
    // here.
    open({ library(1, 5, 1), library(2, 5, 2), library(3, 5, 1, 0.0) });
    EXPECT_EQ(describeRows().joinIntoString(", "), "title Downloading, row 1, row 2, row 3");
    EXPECT_TRUE(context->quitGuardActive);
    EXPECT_EQ(context->quitGuardText, "download");

    auto* paused = dynamic_cast<juce::Button*>(find(cell(2), "pauseResume"));
    ASSERT_NE(paused, nullptr);
    EXPECT_FALSE(paused->getToggleState());
    EXPECT_TRUE(paused->getDescription().startsWith("Resume")) << paused->getDescription();
    EXPECT_EQ(control(2, "downloadInfo")->properties["value"].toString(), "<html><body>Paused</body></html>");
    EXPECT_EQ(control(3, "downloadInfo")->properties["value"].toString(),
              "<html><body>Preparing product download…</body></html>");
    EXPECT_TRUE(dynamic_cast<juce::Button*>(find(cell(1), "pauseResume"))->getDescription().startsWith("Pause"));
}

// The estimate's box holds its longest texts whole: a label draws a text wider than itself cut, ending in dots.
TEST_F(DownloadsPage, TheLongestEstimatesFitTheirBox)
{
    for (const char* estimate :
         { "Est Download Time: Less than a minute", "Est Download Time: 2 Days 07 Hours 33 Mins" })
    {
        SCOPED_TRACE(estimate);
        auto running = library(1, 5, 1);
        running.status.estimateText = estimate;
        // open() would build the new page before the assignment destroys the old one; resetting
        // first keeps two pages from being alive together.
        page.reset();
        open({ running });
        auto* label = dynamic_cast<juce::Label*>(find(cell(1), "timeEstimate"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getText(), estimate);
        // The border is taken off and the font comes from the look and feel, so the width compared
        // is the one the label has for drawing its text.
        const auto area = label->getLookAndFeel().getLabelBorderSize(*label).subtractedFrom(label->getLocalBounds());
        const auto font = label->getLookAndFeel().getLabelFont(*label);
        EXPECT_LE(font.getStringWidthFloat(estimate), static_cast<float>(area.getWidth()));
    }
}

TEST_F(DownloadsPage, TwoLibrariesOfOneProductAreToldApartByTheirTitles)
{
    auto violins = library(1, 5, 1);
    auto cellos = library(2, 5, 1);
    // With the group name shared, the title without version number is all that tells the two
    // buttons apart.
    violins.display_group = cellos.display_group = "Strings";
    violins.title_without_version_number = "Strings Violins";
    cellos.title_without_version_number = "Strings Cellos";
    open({ violins, cellos });
    EXPECT_EQ(dynamic_cast<juce::Button*>(find(cell(1), "pauseResume"))->getDescription(),
              "Pause download - Strings Violins");
    EXPECT_EQ(dynamic_cast<juce::Button*>(find(cell(2), "pauseResume"))->getDescription(),
              "Pause download - Strings Cellos");
}

TEST_F(DownloadsPage, InstallingGroupComesFirstWithTheInstallShare)
{
    open({ library(1, 5, 1), library(2, 6, 1) });
    EXPECT_EQ(describeRows().joinIntoString(", "), "title Installing, row 2, title Downloading, row 1");
    ASSERT_NE(cell(1), nullptr);
    ASSERT_NE(control(1, "downloadProgress"), nullptr) << find(cell(1), "downloadProgress");
    // Row 1 is library 2, as the installing group comes first. Its bar must show the install
    // share, 30 percent as 0.3, and not the download share, which would be 0.4.
    EXPECT_DOUBLE_EQ(static_cast<double>(control(1, "downloadProgress")->properties["value"]), 0.3);
}

TEST_F(DownloadsPage, ToggleCallsTheCoreOnceAndStatusRewritesCallNothing)
{
    std::vector<qwcore::OwnedLibrary> many;
    // Twelve rows make the list taller than its viewport, so it can be scrolled by 40 and a lost
    // position would show.
    for (std::uint64_t id = 1; id <= 12; ++id)
        many.push_back(library(id, 5, 1));
    open(many);
    EXPECT_CALL(*core, pauseDownload(2)).Times(1);
    // The status report below turns the toggle back on; taking that for a click by the user would
    // call resumeDownload() and break this expectation.
    EXPECT_CALL(*core, resumeDownload(testing::_)).Times(0);
    control(2, "pauseResume")->setProperty("value", false);
    EXPECT_TRUE(dynamic_cast<juce::Button*>(find(cell(2), "pauseResume"))->getDescription().startsWith("Resume"));

    // The core has not paused yet: the next report still says running and rewrites the toggle to on.
    const int rebuilds = page->getRebuildCount();
    page->getDownloadsList()->viewport.setViewPosition(0, 40);
    // Phase and run state stay as they were and the percentage alone moves from 40 to 55, so the
    // cells must be updated in place.
    auto status = library(2, 5, 1, 55.0).status;
    page->libraryStatusChanged(2, status);
    EXPECT_EQ(page->getRebuildCount(), rebuilds) << "a percentage-only report rebuilt the list";
    EXPECT_EQ(page->getDownloadsList()->viewport.getViewPosition().y, 40);
    // Checks the call counts at this point and clears them, so the run state change below is
    // judged by the rebuild count alone.
    testing::Mock::VerifyAndClearExpectations(core.get());

    // A change of run state moves the library to its new state through a rebuild.
    status.runState = 2;
    page->libraryStatusChanged(2, status);
    EXPECT_EQ(page->getRebuildCount(), rebuilds + 1);
}

TEST_F(DownloadsPage, FailedLibraryAloneLinksToTheLogFolder)
{
    std::ofstream(tmp / "Settings" / "qw.log") << "log\n";
    const auto bin = tmp / "bin";
    std::filesystem::create_directories(bin);
    const auto record = tmp / "opened.txt";
    // Stands in for the desktop's opener and writes its argument count and then each argument,
    // every one followed by a bar. printf repeats its format for each value, so one path gives
    // "1|path|".
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + record.string() + "'\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    environment.set("PATH", bin.string() + ":" + std::getenv("PATH"));

    open({ library(1, 8, 0), library(2, 7, 0) });
    EXPECT_EQ(describeRows().joinIntoString(", "), "row 1");
    EXPECT_FALSE(context->quitGuardActive);
    EXPECT_FALSE(find(cell(0), "pauseResume")->isVisible());
    // The record still carries a download share of 40, but a failed library must show an empty
    // bar. It sits in row 0 because no title precedes it.
    EXPECT_DOUBLE_EQ(static_cast<double>(control(0, "downloadProgress")->properties["value"]), 0.0);

    const auto info = control(0, "downloadInfo")->properties["value"].toString();
    EXPECT_TRUE(info.contains("FAILED! Please try again later.")) << info;
    const auto href = info.fromFirstOccurrenceOf("href=\"", false, false).upToFirstOccurrenceOf("\"", false, false);
    // Links that are not the row's own are refused, be it a local path or a web address; the one
    // taken from the row's text is accepted.
    EXPECT_FALSE(page->openFailedRowLink("/etc/passwd"));
    EXPECT_FALSE(page->openFailedRowLink("https://example.com/"));
    EXPECT_TRUE(page->openFailedRowLink(href));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The shell creates the file on redirection, before printf has written to it, so the file's
    // existence alone does not mean that the text is there.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(record);
    std::string opened((std::istreambuf_iterator<char>(in)), {});
    // One argument shows that the path arrived whole, and it is the settings folder, not the log
    // file inside it.
    EXPECT_EQ(opened, "1|" + juce::File((tmp / "Settings").string()).getFullPathName().toStdString() + "|");
}

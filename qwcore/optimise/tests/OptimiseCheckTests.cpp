/*
 * Checks which sample containers a library's registered folders yield and whether the library as a
 * whole wants optimising. Each test builds a library in a temporary folder, writes containers into
 * it and then asks, so the answers come from real files on disk. The library and the properties
 * map are plain members that a test may change up to the moment of asking, because a new check is
 * built for every question.
 */
#include "qwcore/optimise/OptimiseCheck.h"

#include "qwcore/optimise/tests/support/Containers.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
struct InstalledLibrary
{
    // Sampler 20 and the installed flag are the state in which a scattered container gives true;
    // the table test changes one of them at a time to see the answer turn false. Two folders share
    // the samples key, so a search that stopped at the first would miss More Samples.
    InstalledLibrary()
    {
        library.sampler = 20;
        library.is_installed = true;
        library.orvane_settings_key = "glass-piano";
        properties.addPath("glass-piano", "samples", (folder / "Samples").string());
        properties.addPath("glass-piano", "samples", (folder / "More Samples").string());
        properties.addPath("glass-piano", "presets", (folder / "Presets").string());
    }
    void add(const std::string& relative, const std::string& bytes)
    {
        testsupport::writeFile(folder / relative, bytes);
    }
    std::vector<std::string> containers() const
    {
        std::vector<std::string> names;
        for (const auto& path : qwcore::OptimiseCheck(library, properties).findSampleContainers())
            names.push_back(std::filesystem::relative(path.fsPath(), folder.path()).string());
        // Sorted because the test compares whole lists and does not depend on the order in which
        // the folders are searched.
        std::sort(names.begin(), names.end());
        return names;
    }
    bool needsOptimising() const { return qwcore::OptimiseCheck(library, properties).needsOptimising(); }

    testsupport::TempFolder folder;
    qwcore::OwnedLibrary library;
    qwcore::PropertiesMap properties;
};

const std::string scattered = testsupport::scatteredContainer(testsupport::sampleEntries(3));
const std::string packed = testsupport::packedContainer(testsupport::sampleEntries(3));
} // namespace

TEST(OptimiseCheck, FindsTheVisibleContainersOfTheRegisteredSamplesFolders)
{
    InstalledLibrary lib;
    lib.add("Samples/a.veltrane", packed);
    lib.add("Samples/deep/er/b.veltrane", packed);
    lib.add("More Samples/c.veltrane", packed);
    lib.add("Samples/.hidden.veltrane", packed);
    lib.add("Samples/notes.txt", "x");
    lib.add("Presets/p.veltrane", packed); // registered under another key
    // A directory that carries the container extension: matching on the name alone would list it.
    std::filesystem::create_directories(lib.folder / "Samples" / "folder.veltrane");
    EXPECT_EQ(lib.containers(), (std::vector<std::string>{ "More Samples/c.veltrane", "Samples/a.veltrane",
                                                           "Samples/deep/er/b.veltrane" }));

    qwcore::PropertiesMap empty;
    EXPECT_TRUE(qwcore::OptimiseCheck(lib.library, empty).findSampleContainers().isEmpty());
    EXPECT_TRUE(empty.entries().empty()) << "looking up adds nothing to the caller's map";
}

TEST(OptimiseCheck, AnswersFromTheSampledContainers)
{
    const struct
    {
        const char* name;
        std::int32_t sampler;
        bool installed;
        // An empty list writes nothing, so the registered Samples folder does not exist on disk.
        std::vector<std::pair<std::string, std::string>> files;
        bool expected;
    } cases[] = {
        { "one scattered container", 20, true, { { "Samples/a.veltrane", scattered } }, true },
        { "the last of three is scattered",
          20,
          true,
          { { "Samples/a.veltrane", packed }, { "Samples/b.veltrane", packed }, { "Samples/c.veltrane", scattered } },
          true },
        { "all optimised", 20, true, { { "Samples/a.veltrane", packed }, { "Samples/b.veltrane", packed } }, false },
        { "another sampler", 10, true, { { "Samples/a.veltrane", scattered } }, false },
        { "not installed", 20, false, { { "Samples/a.veltrane", scattered } }, false },
        { "only hidden containers", 20, true, { { "Samples/.a.veltrane", scattered } }, false },
        { "no samples folder", 20, true, {}, false },
        { "an unreadable container", 20, true, { { "Samples/a.veltrane", "not a container" } }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new library per case, so containers written for one case cannot change the next
        // answer.
        InstalledLibrary lib;
        lib.library.sampler = c.sampler;
        lib.library.is_installed = c.installed;
        for (const auto& [relative, bytes] : c.files)
            lib.add(relative, bytes);
        EXPECT_EQ(lib.needsOptimising(), c.expected);
    }
}

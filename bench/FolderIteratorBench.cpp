// Recursive listing of a tree of 100,100 entries (100 folders, each with 10 sub-folders of 99 empty files):
// Orvane::FastDirectoryIterator against `find` on the same tree, its output sent to /dev/null. The tree is made
// once under VA_BENCH_DIR or /tmp; both list it warm.
#include "orvane/data/FastDirectoryIterator.h"
#include "testsupport/ArchiveTools.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;

// Both benchmarks get the same tree from benchTree(), which builds it on first use and then
// returns the stored path; they call it before their timed loops, so building is not measured. The
// iterator's pass is checked against the entry count, the command's only by its exit code.
constexpr int topFolders = 100, subFolders = 10, filesPerFolder = 99;
// 100 + 1,000 + 99,000 = 100,100: folders count as well as files, the root does not.
constexpr long entries = topFolders + topFolders * subFolders + long{ topFolders } * subFolders * filesPerFolder;

const fs::path& benchTree()
{
    static const fs::path tree = [] {
        const char* dir = std::getenv("VA_BENCH_DIR");
        const auto root = fs::path(dir != nullptr ? dir : "/tmp") / "va-iterator-bench";
        // The marker lies beside the tree and is written last, so an interrupted build leaves none
        // and the next run starts afresh. It does not record the counts: after changing them,
        // delete it.
        const auto done = fs::path(root.string() + ".complete");
        if (fs::exists(done))
            return root;
        fs::remove_all(root);
        for (int top = 0; top < topFolders; ++top)
            for (int sub = 0; sub < subFolders; ++sub)
            {
                const auto folder = root / ("folder" + std::to_string(top)) / ("sub" + std::to_string(sub));
                fs::create_directories(folder);
                // The temporary stream creates an empty file and closes it at once.
                for (int file = 0; file < filesPerFolder; ++file)
                    std::ofstream(folder / ("sample" + std::to_string(file) + ".wav"));
            }
        std::ofstream{ done };
        return root;
    }();
    return tree;
}

void BM_FastDirectoryIterator(benchmark::State& state)
{
    const auto folder = std::make_shared<juce_wrappers::FileWrapper>(juce::File(benchTree().string()));
    for (auto _ : state)
    {
        Orvane::FastDirectoryIterator iterator(folder, true, "*", 3);
        long found = 0;
        while (iterator.next())
            ++found;
        if (found != entries)
            state.SkipWithError("the iterator missed entries");
    }
    state.SetItemsProcessed(state.iterations() * entries);
}

void BM_FindCommand(benchmark::State& state)
{
    const auto root = benchTree().string();
    for (auto _ : state)
        if (testsupport::runTool({ "find", root }) != 0)
            state.SkipWithError("find failed");
    state.SetItemsProcessed(state.iterations() * entries);
}
} // namespace

// Wall time, because find works in a process of its own, whose CPU time this thread's clock would
// miss.
BENCHMARK(BM_FastDirectoryIterator)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FindCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK_MAIN();

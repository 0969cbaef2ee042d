#pragma once

#include "qwcore/library/LibraryDownloaderStatus.h"
#include "qwcore/library/OwnedLibrary.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class QuarrowInterface;

// A product as the screens show it: the owned-library records of one display group, kept current from the
// core's status reports, with the predicates, progress and sizes the grid and the product page read, and a
// lazily queued background check whether its libraries need optimising.
class OwnedProduct
{
public:
    OwnedProduct();
    // A copy takes the records, the name, the display group and the check flags, but a check block of its
    // own: a check queued by the original keeps answering the original only.
    OwnedProduct(const OwnedProduct& other);
    OwnedProduct& operator=(const OwnedProduct& other);
    // A move hands the check block over, so a queued check still reaches the product in its new place.
    OwnedProduct(OwnedProduct&& other) noexcept;
    OwnedProduct& operator=(OwnedProduct&& other) noexcept;
    ~OwnedProduct();

    void setLibraries(std::vector<qwcore::OwnedLibrary> records);
    const std::vector<qwcore::OwnedLibrary>& getLibraries() const { return libraries; }

    bool operator==(const OwnedProduct& other) const;

    // Offers one status report to this product. 0: nothing stored; 1: a record took the status; 3: a
    // record took it and its transfer-stopped flag changed. Message thread only.
    int updateLibraryStatus(const std::shared_ptr<QuarrowInterface>& core, std::uint64_t libraryVersionId,
                            const qwcore::LibraryDownloaderStatus& status);

    // A copy of the first record; an empty record for a product without records.
    qwcore::OwnedLibrary getFirstLibrary() const;
    juce::String getName() const { return name; }
    juce::String getDisplayGroup() const { return displayGroup; }
    // Kind 0: the 2x address, or the 1x one when that is empty; 1: the 1x; 2: the 2x; others: empty.
    juce::String getPackShotUrl(int kind) const;
    juce::String getCinemascopeUrl(int kind) const;
    // Without all, the first record's text; with all, "<br>" and each record's text in turn.
    juce::String getHtml(bool all) const;

    std::vector<qwcore::OwnedLibrary> getUninstalledLibraries() const;
    std::set<std::uint64_t> getLibraryIdsWithUpdates() const;
    bool hasUpdate() const;
    // The records carry one download size; the kind is accepted for the callers' sake and selects it.
    std::uint64_t getUpdateSize(int sizeKind) const;
    std::uint64_t getTotalSize(int sizeKind) const;
    double getDownloadProgress() const;
    double getInstallProgress() const;

    bool canOptimise() const;
    bool hasWarning() const;
    bool containsLibraryVersion(std::uint64_t libraryVersionId) const;
    int indexOfLibraryVersion(std::uint64_t libraryVersionId) const;

    bool isIdle() const;
    bool isRunning() const;
    bool isPaused() const;
    bool isWaiting() const;
    bool isStopping() const;
    bool isDownloading() const;
    bool isInstalling() const;
    bool isInstalled() const;

    // The optimisation check: its last answer, whether one has completed since the last install, and
    // whether one is queued. Safe to read while a check runs.
    bool needsOptimising() const;
    bool optimiseChecked() const;
    bool optimiseCheckPending() const;

private:
    // The product list hands out pointers into its products' records.
    friend class ProductStateController;

    // What a queued check shares with its product. The job owns it jointly and never touches the product;
    // the product's destructor clears `alive`. Each queued check carries a generation, and only the check
    // of the current generation may store its answer, so a check started before a library became installed
    // cannot overwrite the state the newer check depends on.
    struct CheckState
    {
        mutable std::mutex mutex;
        bool alive = true;
        bool needsOptimising = false;
        bool checked = false;
        bool pending = false;
        std::uint64_t generation = 0;
    };

    static std::shared_ptr<CheckState> copyOf(const std::shared_ptr<CheckState>& state);
    void queueOptimiseCheck(const std::shared_ptr<QuarrowInterface>& core);
    template <typename Predicate>
    bool anyLibrary(Predicate predicate) const;
    template <typename Predicate>
    bool allLibraries(Predicate predicate) const;

    std::vector<qwcore::OwnedLibrary> libraries;
    juce::String name;
    juce::String displayGroup;
    std::shared_ptr<CheckState> checkState;
    // A check was queued on this block (or the copied block had one pending or done). Once set it stays set, so
    // a report for another product's library, offered to every product, needs no lock to see that nothing is
    // to be queued. Message thread only.
    bool checkStarted = false;
};

// Offers one status report to a list of products as offering it to each product in turn would, stopping at the
// first that takes it, without visiting every product: `holders` are the indices of the products holding that
// library, in list order, and `offeredUpTo` counts the leading products that have been offered some report
// since the list was made. Only those holders are asked about the library; every product before the stopping
// point that was never offered a report gets what a report about another library gives it (its first
// optimisation check), once. Returns the first non-zero result, or 0.
int offerLibraryStatus(std::vector<OwnedProduct>& products, const std::vector<std::size_t>& holders,
                       std::size_t& offeredUpTo, const std::shared_ptr<QuarrowInterface>& core,
                       std::uint64_t libraryVersionId, const qwcore::LibraryDownloaderStatus& status);

/*
 * Fills a container from a JSON resource, passing the parsed value straight on to its virtual
 * setCellData.
 */
#include "orvane/widgets/SVGContainer.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/foundation/JSONReader.h"
#include "orvane/svg/SVGManager.h"

namespace Orvane
{
void SVGContainer::loadCellDataResource(SVGContainer& container, const SVGManager& manager, const juce::ValueTree& tree,
                                        const juce::Identifier& key)
{
    // Without the key the current cells stay; a key with empty text still goes on to the lookup.
    if (!tree.hasProperty(key))
        return;
    const auto stream = manager.createStream(tree[key].toString());
    if (stream == nullptr)
    {
        debugLog("Error: attempting to populate a container with nonexistent stream");
        return;
    }
    container.setCellData(parseJSONFromStream(*stream));
}
} // namespace Orvane

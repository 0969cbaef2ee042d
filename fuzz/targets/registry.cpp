// The registry of library folders ("Veltrane.properties") as every reader of it takes it: the map read from
// the text (a file that is not JSON, or any other failure, gives an empty map), then written back. What the
// program wrote must read again into the same map.
#include "fuzz/FuzzSupport.h"
#include "qwcore/library/PropertiesMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qwcore::PropertiesMap map;
    try
    {
        map = qwcore::PropertiesMap(std::string(fuzzsupport::bytes(data, size)));
    }
    catch (const std::exception&)
    {
        return 0; // read as an empty map
    }
    // What a registration adds and how the file is written back.
    map.getPaths("fuzz-settings-key", "samples").push_back("/home/user/Music/Samples");
    const auto text = map.toText();
    qwcore::PropertiesMap again;
    try
    {
        again = qwcore::PropertiesMap(text);
    }
    catch (const std::exception&)
    {
        __builtin_trap(); // the written file does not read
    }
    if (again.entries() != map.entries())
        __builtin_trap(); // it reads as another registry
    return 0;
}

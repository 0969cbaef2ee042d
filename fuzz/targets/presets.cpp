// The content check's reading of one library file (a preset or any other content file): a readable archive,
// JSON, XML through the bounded reader, or the framework's binary value tree, the file held in memory.
#include "fuzz/FuzzSupport.h"
#include "qwcore/controller/ContentCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::MemoryFile file(data, size);
    (void)qwcore::isReadableContentFile(juce::File(juce::String(file.path())));
    return 0;
}

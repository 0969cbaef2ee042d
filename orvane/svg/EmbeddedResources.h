#pragma once

// The embedded resources, generated (juce_add_binary_data, namespace BinaryData) into the program that links
// this library: the application links the blocks of resources/, test programs link fixtures of their own.
namespace BinaryData
{
const char* getNamedResource(const char* resourceNameUTF8, int& dataSizeInBytes);
}

/*
 * Turns a key name and a modifier text into a juce::KeyPress. The name is looked up in a table
 * that is built once and shared by later calls, with the first character as the fallback, and the
 * modifiers are found by searching their text for four words. Neither step reports an error: an
 * unknown key name still gives a code, and unknown modifier words are ignored.
 */
#include "e2e/KeyPresses.h"

#include <map>

namespace quillfen::e2e
{
namespace
{
// The lambda fills the table on the first call, and the static keeps it until the program ends.
// C++ runs such an initialiser once even if threads arrive together, and the table is const
// afterwards, so lookups need no lock. The codes are taken from JUCE's constants because their
// values differ between platforms.
const std::map<juce::String, int>& keyNames()
{
    static const auto table = [] {
        std::map<juce::String, int> names{
            { "space", juce::KeyPress::spaceKey },
            { "escape", juce::KeyPress::escapeKey },
            { "return", juce::KeyPress::returnKey },
            { "tab", juce::KeyPress::tabKey },
            { "delete", juce::KeyPress::deleteKey },
            { "backspace", juce::KeyPress::backspaceKey },
            { "insert", juce::KeyPress::insertKey },
            { "up", juce::KeyPress::upKey },
            { "down", juce::KeyPress::downKey },
            { "left", juce::KeyPress::leftKey },
            { "right", juce::KeyPress::rightKey },
            { "page-up", juce::KeyPress::pageUpKey },
            { "page-down", juce::KeyPress::pageDownKey },
            { "home", juce::KeyPress::homeKey },
            { "end", juce::KeyPress::endKey },
            { "num-pad-add", juce::KeyPress::numberPadAdd },
            { "num-pad-subtract", juce::KeyPress::numberPadSubtract },
            { "num-pad-multiply", juce::KeyPress::numberPadMultiply },
            { "num-pad-divide", juce::KeyPress::numberPadDivide },
            { "num-pad-separator", juce::KeyPress::numberPadSeparator },
            { "num-pad-decimal-point", juce::KeyPress::numberPadDecimalPoint },
            { "num-pad-equals", juce::KeyPress::numberPadEquals },
            { "num-pad-delete", juce::KeyPress::numberPadDelete },
            { "play", juce::KeyPress::playKey },
            { "stop", juce::KeyPress::stopKey },
            { "fast-forward", juce::KeyPress::fastForwardKey },
            { "rewind", juce::KeyPress::rewindKey },
        };
        // The position in this array decides the name: index 0 becomes F1 and index 34 becomes
        // F35, so the order must not change.
        const int functionKeys[] = {
            juce::KeyPress::F1Key,  juce::KeyPress::F2Key,  juce::KeyPress::F3Key,  juce::KeyPress::F4Key,
            juce::KeyPress::F5Key,  juce::KeyPress::F6Key,  juce::KeyPress::F7Key,  juce::KeyPress::F8Key,
            juce::KeyPress::F9Key,  juce::KeyPress::F10Key, juce::KeyPress::F11Key, juce::KeyPress::F12Key,
            juce::KeyPress::F13Key, juce::KeyPress::F14Key, juce::KeyPress::F15Key, juce::KeyPress::F16Key,
            juce::KeyPress::F17Key, juce::KeyPress::F18Key, juce::KeyPress::F19Key, juce::KeyPress::F20Key,
            juce::KeyPress::F21Key, juce::KeyPress::F22Key, juce::KeyPress::F23Key, juce::KeyPress::F24Key,
            juce::KeyPress::F25Key, juce::KeyPress::F26Key, juce::KeyPress::F27Key, juce::KeyPress::F28Key,
            juce::KeyPress::F29Key, juce::KeyPress::F30Key, juce::KeyPress::F31Key, juce::KeyPress::F32Key,
            juce::KeyPress::F33Key, juce::KeyPress::F34Key, juce::KeyPress::F35Key,
        };
        // The bound has to match the array's length, as a larger one would read past its end. For
        // example, i = 4 stores F5Key under "F5".
        for (int i = 0; i < 35; ++i)
            names.emplace("F" + juce::String(i + 1), functionKeys[i]);
        const int numberPad[] = {
            juce::KeyPress::numberPad0, juce::KeyPress::numberPad1, juce::KeyPress::numberPad2,
            juce::KeyPress::numberPad3, juce::KeyPress::numberPad4, juce::KeyPress::numberPad5,
            juce::KeyPress::numberPad6, juce::KeyPress::numberPad7, juce::KeyPress::numberPad8,
            juce::KeyPress::numberPad9,
        };
        // Here the index is the digit itself, with no offset: i = 3 stores numberPad3 under
        // "num-pad-3".
        for (int i = 0; i < 10; ++i)
            names.emplace("num-pad-" + juce::String(i), numberPad[i]);
        return names;
    }();
    return table;
}
} // namespace

int keyCodeFromName(const juce::String& name)
{
    const auto& names = keyNames();
    if (const auto found = names.find(name); found != names.end())
        return found->second;
    // Names are matched whole and with their case, so "f5" is not in the table and gives the code
    // of "f", 102, and "Space" gives that of "S", 83.
    return static_cast<int>(name[0]); // the empty text's first character is 0
}

juce::ModifierKeys modifiersFromText(const juce::String& text)
{
    // Each word found adds its flag, so order and separators do not matter: "shift+alt" and "alt
    // shift" give the same result. Text with none of the words leaves no modifiers.
    int flags = juce::ModifierKeys::noModifiers;
    if (text.contains("shift"))
        flags |= juce::ModifierKeys::shiftModifier;
    if (text.contains("control"))
        flags |= juce::ModifierKeys::ctrlModifier;
    if (text.contains("alt"))
        flags |= juce::ModifierKeys::altModifier;
    // On Windows and Linux JUCE defines the command modifier as the Ctrl flag, so "command" and
    // "control" give equal results there; on macOS they are different keys.
    if (text.contains("command"))
        flags |= juce::ModifierKeys::commandModifier;
    return juce::ModifierKeys(flags);
}

juce::KeyPress keyPressFromArgs(const juce::String& keyCode, const juce::String& modifiers)
{
    // The 0 means that no text character is given. JUCE then compares key presses by code and
    // modifiers alone.
    return juce::KeyPress(keyCodeFromName(keyCode), modifiersFromText(modifiers), 0);
}
} // namespace quillfen::e2e

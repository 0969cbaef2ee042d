#pragma once

#include <string>

// A new random (version 4) UUID in its 36-character lower-case text form, e.g.
// "1b4e28ba-2fa1-41d2-883f-0016d3cca427".
std::string generateUuid();

/*
 * Makes random UUIDs in text form with libuuid.
 */
#include "qwcore/core/Uuid.h"

#include <uuid/uuid.h>

std::string generateUuid()
{
    uuid_t id;
    uuid_generate_random(id);
    // 36 characters and the closing NUL.
    char text[37];
    uuid_unparse_lower(id, text);
    return std::string(text);
}

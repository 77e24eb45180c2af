#include "platform/text/uuid_text.h"

#include <uuid/uuid.h>

namespace nimbal::platform {

std::string newUuidText() {
    uuid_t id;
    ::uuid_generate_random(id);
    // 36 characters and the terminating NUL that uuid_unparse writes.
    char text[37];
    ::uuid_unparse_upper(id, text);
    return text;
}

} // namespace nimbal::platform

/*
 * Status members that interpret the stored error, not whatever errno holds by then.
 */
#include "platform/base/sys_result.h"

#include <cstring>

namespace nimbal::platform {

std::string Status::describe() const {
    return path + ": " + std::strerror(error);
}

bool Status::setVanished() const {
    return error == EIDRM || error == EINVAL;
}

} // namespace nimbal::platform

#pragma once

#include "platform/sys_result.h"

#include <string>

namespace nimbal::locks {

// The lock classes refuse a set that fails the platform's check and say so
// in one error line. The process log sits above this folder, so it hands us
// the function that writes such a line; without one, refusals go unwritten.
using ErrorLineSink = void (*)(const std::string& line);

void setRefusedSetSink(ErrorLineSink sink);

// "Semaphore set 0x0000abcd refused: made by user 1001", to the sink.
void reportRefusedSet(int key, const platform::Status& fault);

} // namespace nimbal::locks

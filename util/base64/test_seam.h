#pragma once

#include "util/base64/kernels.h"

// For the codec's tests and fuzz target only: runs the codec on a chosen
// kernel, so that each one this processor has is held against the reference.
// Not exported from the shared library.
namespace nimbal::util::test_seam {

// Whether this processor can run `kernel`; the scalar code it always can.
bool base64KernelAvailable(base64::Kernel kernel);

// Makes the codec use `kernel` from now on. False, and nothing changes, when
// this processor cannot run it.
bool forceBase64Kernel(base64::Kernel kernel);

// Back to the best kernel this processor has.
void resetBase64Kernel();

// Makes the kernels that can stream their stores do so for every output
// (true) or for none (false), whatever its size.
void forceBase64Streaming(bool streaming);

// Back to streaming the outputs larger than this processor's thresholds.
void resetBase64Streaming();

} // namespace nimbal::util::test_seam

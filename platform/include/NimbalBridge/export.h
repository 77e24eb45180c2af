#pragma once

// The library is built with hidden visibility; this macro marks the names
// that belong to its interface.
#if defined(NIMBAL_BRIDGE_STATIC_ONLY)
#define NIMBAL_EXPORT
#else
#define NIMBAL_EXPORT __attribute__((visibility("default")))
#endif

#pragma once

// The library is built with hidden visibility; this macro marks the names
// that belong to its interface.
#if defined(NIMBAL_BRIDGE_STATIC_ONLY)
#define NIMBAL_EXPORT
#define NIMBAL_HIDDEN
#else
#define NIMBAL_EXPORT __attribute__((visibility("default")))
// Marks the private helpers of an exported class, which callers never reach.
#define NIMBAL_HIDDEN __attribute__((visibility("hidden")))
#endif

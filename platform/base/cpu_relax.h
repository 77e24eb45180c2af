#pragma once

namespace nimbal::platform {

// Tells the processor that the thread is spinning on a value another one
// will change, which spares the core's sibling and the memory bus. A plain
// no-op where the architecture has no such hint.
inline void relaxCpu() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

} // namespace nimbal::platform

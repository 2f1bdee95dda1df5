// a b + c rounded once, with the same bits on every machine and with every C
// library: cpu::fused_multiply_add comes from the system's form. glibc's fma
// is exact (the processor's fused instruction where it has one), so the Linux
// form calls it; the Windows C library evaluates fma in extended precision
// and rounds twice, so the Windows form is the software one
// (platform/cpu/software_fma.hpp). Both forms give the correctly rounded
// result, so a render has the same bytes on both.
#pragma once

#if defined(_WIN32)
#include "platform/cpu/win32/fused_multiply_add.hpp"
#else
#include "platform/cpu/posix/fused_multiply_add.hpp"
#endif

/* What every stand-in needs: exported symbols and the wide-text type the
   module's texts arrive as. */
#ifndef ZEDE_BENCH_STUB_H
#define ZEDE_BENCH_STUB_H

#include <wchar.h>

#if defined(_WIN32)
#define STUB_API __declspec(dllexport)
#else
#define STUB_API __attribute__((visibility("default")))
#endif

#endif

/* What the stamping stand-in for Torvane.exe hands to the benchmark driver:
   the performance counter read at its entry and its process id, in a named
   shared section, followed by a named event. Shared by C and C++. */
#ifndef ORVALEN_BENCH_STAMP_H
#define ORVALEN_BENCH_STAMP_H

#include <windows.h>

#define BENCH_STAMP_MAPPING "Local\\OrvalenBenchStamp"
#define BENCH_STAMP_EVENT "Local\\OrvalenBenchStarted"

typedef struct BenchStamp {
  LONGLONG counter; /* QueryPerformanceCounter at the target's entry */
  DWORD pid;        /* the target's process id, so the driver can wait for its end */
} BenchStamp;

#endif

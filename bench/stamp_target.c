/* Stands in for Torvane.exe in the timing runs. Its entry point reads the
   performance counter before anything else of its own runs: no C runtime
   start-up (the entry is ours, and only kernel32 is imported), so the
   figure ends as close as a program can tell to the moment it starts
   running. The stamp goes to the driver through shared memory; the event
   only tells the driver when to read it, so the driver's wake-up delay is
   not in the figure. */
#include "stamp.h"

void StampEntry(void);

void StampEntry(void) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);

  HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, BENCH_STAMP_MAPPING);
  if (mapping != NULL) {
    BenchStamp* stamp = (BenchStamp*)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof *stamp);
    if (stamp != NULL) {
      stamp->counter = now.QuadPart;
      stamp->pid = GetCurrentProcessId();
      UnmapViewOfFile(stamp);
    }
    CloseHandle(mapping);
  }
  HANDLE started = OpenEventA(EVENT_MODIFY_STATE, FALSE, BENCH_STAMP_EVENT);
  if (started != NULL) {
    SetEvent(started);
    CloseHandle(started);
  }
  ExitProcess(0);
}

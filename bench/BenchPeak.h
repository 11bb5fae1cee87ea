// The resident memory's high-water mark of a benchmark process, started
// anew per case.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

namespace benchpeak {

// Starts a new peak: the kernel resets the high-water mark of the resident
// set when 5 is written to clear_refs.
inline void resetPeak() {
  if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// The resident high-water mark since the last reset (the process's whole
// peak where the reset is not allowed).
inline double peakMegabytes() {
  if (FILE *f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    long kb = -1;
    while (kb < 0 && std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
    }
    std::fclose(f);
    if (kb >= 0) return (double)kb / 1024.0;
  }
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (double)ru.ru_maxrss / 1024.0;
}

// The resident set now (4 KiB pages).
inline double residentMegabytes() {
  long pages = 0, resident = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4096.0 / (1 << 20);
}

} // namespace benchpeak

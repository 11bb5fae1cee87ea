// A damaged document for the open benchmarks: its startxref points past the
// end, so the whole file is scanned to rebuild the table. Each page draws an
// image of 6,000 bytes without line structure, as compressed data is.
// Times are taken as the CPU time of the opening thread.
#pragma once

#include <string>

#include <time.h>

// CPU seconds of the calling thread: the machine may be shared.
inline double threadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

inline std::string damagedPdfBytes(int pages) {
  std::string out = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Count " +
                    std::to_string(pages) + " /Kids [";
  for (int i = 0; i < pages; ++i) out += std::to_string(3 + 2 * i) + " 0 R ";
  out += "] >>\nendobj\n";
  unsigned x = 12345;
  for (int i = 0; i < pages; ++i) {
    const int page = 3 + 2 * i;
    out += std::to_string(page) + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " +
           "/XObject << /I " + std::to_string(page + 1) + " 0 R >> >> >>\nendobj\n";
    std::string data(6000, '\0');
    for (char &c : data) {
      x = x * 1103515245u + 12345u;
      c = (char)(x >> 16);
    }
    out += std::to_string(page + 1) + " 0 obj\n<< /Type /XObject /Subtype /Image /Width 20 /Height 100 " +
           "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Length 6000 >>\nstream\n" + data + "\nendstream\nendobj\n";
  }
  out += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size " + std::to_string(3 + 2 * pages) +
         " /Root 1 0 R >>\nstartxref\n999999999\n%%EOF\n";
  return out;
}

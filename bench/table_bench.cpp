// The boxed table printer alone: 10,000 rows of 8 columns of the kinds the
// customer commands print (ids, times, names with wide characters). Prints
// the best and median time of one render and the memory it took beyond the
// process before the table was built (the input cells excluded).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/table.h"

namespace {

long MaxRssKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

std::string Id(unsigned n) {
  char buf[40];
  snprintf(buf, sizeof buf, "%08x-%04x-4%03x-8%03x-%012x", n * 2654435761u, n & 0xffff, n & 0xfff,
           (n >> 4) & 0xfff, n * 40503u);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  const int rows = 10000;
  std::vector<double> ms;
  size_t bytes = 0;
  long base = 0;
  // The cells are made before the clock starts: the printer alone is measured.
  std::vector<std::vector<std::string>> cells;
  for (int i = 0; i < rows; ++i) {
    unsigned n = static_cast<unsigned>(i);
    cells.push_back({Id(n), "2025-12-11 07:48:20." + std::to_string(n % 1000) + " +0000 UTC",
                     i % 3 ? "Zone " + std::to_string(i) : "大厅一层 " + std::to_string(i),
                     i % 2 ? "A座" : "B", std::to_string(i % 40), Id(n + 1), Id(n + 2), Id(n % 7)});
  }
  for (int r = 0; r < runs; ++r) {
    std::vector<std::vector<std::string>> copy = cells;
    if (r == 0) base = MaxRssKiB();  // the input cells are not the printer's
    auto t0 = std::chrono::steady_clock::now();
    fw::BoxedTable t({"#", "Created At", "Name", "Building", "Floor", "Next Version",
                      "ZoneNative Id", "Customer Id"});
    for (auto& row : copy) t.Append(std::move(row));
    t.SetFooter({"", "", "", "", "", "", "", "", "Next Offset @10000"});
    std::string out = t.Render();
    auto t1 = std::chrono::steady_clock::now();
    bytes = out.size();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  long peak = MaxRssKiB();
  printf("table printer, %d rows x 8 columns (%zu bytes of output), append + render:\n", rows, bytes);
  printf("  best %.2f ms, median %.2f ms over %d runs; peak memory %.1f MiB beyond baseline\n",
         ms.front(), ms[ms.size() / 2], runs, (peak - base) / 1024.0);
  return 0;
}

// Timing a conversion step on a shared machine: each step after the same busy pause, its wall
// and thread CPU time, and medians over rounds. Shared by the converter benchmarks.
#pragma once
#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Each timed step starts after the same busy pause, so no step pays for the file system work
// the one before it left behind.
inline void Settle() {
  const auto start = std::chrono::steady_clock::now();
  while (Seconds(start) < 0.03) {
  }
}

// The CPU time this thread has used: what a step cost it, whatever else the machine runs.
inline double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Timing {
  double wall, cpu;
};

// Runs step once after clean() (which removes the step's outputs: replacing an existing file
// costs the file system more than writing a new one) and the pause; its wall and CPU time.
template <typename Clean, typename Step> Timing Time(Clean clean, Step step) {
  clean();
  Settle();
  const double cpu = ThreadSeconds();
  const auto start = std::chrono::steady_clock::now();
  step();
  return {Seconds(start), ThreadSeconds() - cpu};
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Medians of wall and thread CPU time over timings.
inline Timing Median(const std::vector<Timing> &timings) {
  std::vector<double> wall, cpu;
  for (const Timing &t : timings)
    wall.push_back(t.wall), cpu.push_back(t.cpu);
  return {Median(wall), Median(cpu)};
}

inline void PrintTiming(const char *what, const Timing &t) {
  printf("  %-34s %7.2f ms wall, %7.2f ms thread CPU\n", what, 1000 * t.wall, 1000 * t.cpu);
}

} // namespace bench

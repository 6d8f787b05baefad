#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

/// Each case's CPU time may be at most this multiple of `BareUdp`'s in the same run.
struct Limit {
  const char* name;
  double ofBareUdp;
};
constexpr Limit kLimits[] = {
    {"BareUdp", 1}, {"SendPacket", 1}, {"ReceivePacket", 1}, {"JitterPutGet", 0.1}, {"PlayFrame", 0.25},
};
constexpr const char* kYardstick = "BareUdp";

/// The console's table, then each case's CPU time as a multiple of the yardstick's, against its limit.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      m_cpuNs[run.run_name.function_name] = run.GetAdjustedCPUTime() * scaleToNs(run.time_unit);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto yardstick = m_cpuNs.find(kYardstick);
    if (yardstick == m_cpuNs.end() || yardstick->second <= 0) return;
    std::printf("\nCPU time as a multiple of %s (%.0f ns):\n", kYardstick, yardstick->second);
    for (const Limit& limit : kLimits) {
      const auto found = m_cpuNs.find(limit.name);
      if (found == m_cpuNs.end()) continue;
      const double ratio = found->second / yardstick->second;
      std::printf("  %-14s %8.0f ns  %6.3f  (at most %.2f)  %s\n", limit.name, found->second, ratio, limit.ofBareUdp,
                  ratio <= limit.ofBareUdp ? "ok" : "OVER");
    }
    std::fflush(stdout);
  }

 private:
  static double scaleToNs(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      case benchmark::kNanosecond:
        return 1;
    }
    return 1;
  }

  std::map<std::string, double> m_cpuNs;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

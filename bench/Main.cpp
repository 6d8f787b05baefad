#include <benchmark/benchmark.h>

#include <iomanip>
#include <map>
#include <ostream>
#include <sstream>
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

/// Whatever reporter Google Benchmark's own flags ask for (`--benchmark_format` and the rest), followed by each case's
/// CPU time as a multiple of the yardstick's, against its limit. The ratios go after the console's table, or to the
/// error stream when the output is meant for a program (JSON or CSV), which then reads it unchanged.
class RatioReporter final : public benchmark::BenchmarkReporter {
 public:
  // The library keeps the reporter it makes for its flags, one for the process.
  RatioReporter() : m_display(*benchmark::CreateDefaultDisplayReporter()) {}

  bool ReportContext(const Context& context) override { return m_display.ReportContext(context); }

  void ReportRuns(const std::vector<Run>& runs) override {
    m_display.ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      m_cpuNs[run.run_name.function_name] = run.GetAdjustedCPUTime() * scaleToNs(run.time_unit);
    }
  }

  void Finalize() override {
    m_display.Finalize();
    const auto yardstick = m_cpuNs.find(kYardstick);
    if (yardstick == m_cpuNs.end() || yardstick->second <= 0) return;
    const bool forPeople = dynamic_cast<benchmark::ConsoleReporter*>(&m_display) != nullptr;
    std::ostringstream text;
    text << std::fixed << std::setprecision(0) << "\nCPU time as a multiple of " << kYardstick << " ("
         << yardstick->second << " ns):\n";
    for (const Limit& limit : kLimits) {
      const auto found = m_cpuNs.find(limit.name);
      if (found == m_cpuNs.end()) continue;
      const double ratio = found->second / yardstick->second;
      text << "  " << std::left << std::setw(14) << limit.name << std::right << ' ' << std::setw(8)
           << std::setprecision(0) << found->second << " ns  " << std::setw(6) << std::setprecision(3) << ratio
           << "  (at most " << std::setprecision(2) << limit.ofBareUdp << ")  "
           << (ratio <= limit.ofBareUdp ? "ok" : "OVER") << '\n';
    }
    std::ostream& out = forPeople ? m_display.GetOutputStream() : m_display.GetErrorStream();
    out << text.str();
    out.flush();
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

  benchmark::BenchmarkReporter& m_display;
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

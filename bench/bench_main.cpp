// The benchmark program's main: runs every benchmark, then prints the ratios of the compared pairs.
#include "bench_compare.h"
#include "instruction_set_option.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace korvan::bench {
namespace {

// The list is a function-local static, so KORVAN_BENCH_COMPARE registrations running in other
// files' static initialisers find it constructed, whatever the order of initialisation.
std::vector<std::pair<std::string, std::string>>& Pairs()
{
    static std::vector<std::pair<std::string, std::string>> pairs;
    return pairs;
}

// Keeps the CPU time per iteration of every run beside the usual console output.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Only iteration runs with at least one iteration and no error are kept. A later run
            // with the same name overwrites the earlier time.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
                times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
    }

    void PrintRatios() const
    {
        bool header = false;
        for (const auto& [ours, reference] : Pairs()) {
            for (const auto& [name, time] : times_) {
                // The name must equal ours exactly or continue with '/'. This stops "BM_Chain"
                // from matching a longer name such as "BM_ChainX/80".
                if (name.compare(0, ours.size(), ours) != 0 || (name.size() > ours.size() && name[ours.size()] != '/'))
                    continue;
                // Our argument suffix is appended to the reference name:
                // "BM_Chain/width:80/camera:1" looks up "BM_ReadWriteFloor/width:80/camera:1".
                const auto match = times_.find(reference + name.substr(ours.size()));
                // A time of zero or less is skipped because the ratio divides by it.
                if (match == times_.end() || time <= 0.0)
                    continue;
                if (!header) {
                    std::printf("\nRatios in this run (reference time / our time; above 1 means we are faster):\n");
                    header = true;
                }
                std::printf("  %-48s vs %-40s %6.2f\n", name.c_str(), match->first.c_str(), match->second / time);
            }
        }
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int CompareWith(const char* ours, const char* reference)
{
    Pairs().emplace_back(ours, reference);
    return 0;
}

} // namespace korvan::bench

int main(int argc, char** argv)
{
    // The instruction-set limit is applied before benchmark::Initialize sees the arguments.
    if (!korvan::bench::ApplyInstructionSetLimit(argc, argv))
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    korvan::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}

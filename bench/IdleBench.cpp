// A diagram at rest: one element of each module with source ports, every
// source thread started and waiting for input, for two seconds. Reports the
// process's CPU time over that time as a share of one core.

#include <vantrel/Runtime.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>
#include <vector>

using namespace vantrel;

namespace {

double CpuSeconds()
{
	rusage usage{};
	getrusage(RUSAGE_SELF, &usage);
	return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
		+ double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

const std::vector<std::string> kSources = {"Splitter", "Switcher", "Chronorder", "Rawparse", "Firegate",
	"Stepper", "Paramfeed", "Slotfeed", "Panicpad", "Program", "Drawbars", "Paramdial", "Pressdrive",
	"Wheeldrive", "Warpwheel", "Hexsend", "Triadpick", "Portbind", "Ingate", "Textpane"};

void BM_IdleCpu(benchmark::State& state)
{
	for (auto _ : state) {
		Runtime runtime;
		int opened = 0;
		for (const std::string& module : kSources) {
			try {
				runtime.Open(module);
				opened++;
			} catch (const UserError&) {
				// Not built in this tree.
			}
		}
		runtime.Start();
		// Let the threads reach their waits before measuring.
		snooze(200000);
		double cpu = CpuSeconds();
		bigtime_t start = system_time();
		snooze(2000000);
		double used = CpuSeconds() - cpu;
		double wall = double(system_time() - start) / 1e6;
		state.counters["elements"] = opened;
		state.counters["cpu_percent_of_core"] = 100.0 * used / wall;
	}
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

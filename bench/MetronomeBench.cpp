// Beat lateness of the metronome (the time a click leaves the "Ticks" port
// minus the ideal time of its beat, counted from the first click) at 120
// and 600 beats per minute, the drift of the beat over the run, and the
// CPU time a stopped metronome's tick thread uses.
//
// 2,000 beats take 1,000 s at 120 BPM; VANTREL_METRONOME_BEATS sets
// another number of beats for a shorter run.

#include "Percentile.h"

#include <vantrel/Runtime.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

using namespace vantrel;

namespace {

int beats_to_run()
{
	const char* text = getenv("VANTREL_METRONOME_BEATS");
	int beats = text ? atoi(text) : 0;
	return beats > 0 ? beats : 2000;
}

void BM_MetronomeLateness(benchmark::State& state)
{
	const int bpm = int(state.range(0));
	const int beats = beats_to_run();
	const bigtime_t interval = 60000000 / bpm;
	for (auto _ : state) {
		Runtime runtime;
		Element& metronome = runtime.Open("Metronome");
		std::vector<bigtime_t> clicks;
		clicks.reserve(size_t(beats) + 1);
		std::mutex lock;
		std::condition_variable done;
		metronome.Port("Ticks").observer = [&](const ZItem*, int) {
			bigtime_t now = system_time();
			std::lock_guard<std::mutex> guard(lock);
			if (clicks.size() <= size_t(beats))
				clicks.push_back(now);
			if (clicks.size() == size_t(beats) + 1)
				done.notify_all();
		};
		BMessage settings;
		settings.AddInt32("interval", int32(interval));
		settings.AddBool("running", true);
		metronome.SetState(&settings);
		metronome.StartSources();
		{
			std::unique_lock<std::mutex> guard(lock);
			done.wait(guard, [&] { return clicks.size() == size_t(beats) + 1; });
		}
		// Beat k is due k intervals after the first click.
		std::vector<double> lateness;
		for (int k = 1; k <= beats; k++)
			lateness.push_back(double(clicks[size_t(k)] - (clicks[0] + k * interval)));
		// Drift: the least-squares slope of lateness over the beats, and
		// the mean lateness of the last tenth minus that of the first.
		double n = double(beats), sx = 0, sy = 0, sxx = 0, sxy = 0;
		for (int k = 0; k < beats; k++) {
			double x = k, y = lateness[size_t(k)];
			sx += x;
			sy += y;
			sxx += x * x;
			sxy += x * y;
		}
		double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
		int tenth = std::max(1, beats / 10);
		double first = 0, last = 0;
		for (int k = 0; k < tenth; k++) {
			first += lateness[size_t(k)];
			last += lateness[size_t(beats - 1 - k)];
		}
		state.counters["beats"] = beats;
		state.counters["median_us"] = percentile(lateness, 0.5);
		state.counters["p99_us"] = percentile(lateness, 0.99);
		state.counters["max_us"] = percentile(lateness, 1.0);
		state.counters["drift_us_per_1000_beats"] = slope * 1000;
		state.counters["last_minus_first_tenth_us"] = (last - first) / tenth;
	}
}
BENCHMARK(BM_MetronomeLateness)->Arg(120)->Arg(600)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

bigtime_t thread_cpu_us(std::thread& thread)
{
	clockid_t clock;
	if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0)
		return -1;
	timespec time;
	clock_gettime(clock, &time);
	return bigtime_t(time.tv_sec) * 1000000 + time.tv_nsec / 1000;
}

// A stopped metronome's tick thread waits on its semaphore: over two
// seconds it should use no CPU at all.
void BM_MetronomeStoppedCpu(benchmark::State& state)
{
	for (auto _ : state) {
		Runtime runtime;
		Element& metronome = runtime.Open("Metronome");
		metronome.StartSources();
		snooze(200000);
		std::thread& tick = metronome.Port("Ticks").thread;
		bigtime_t before = thread_cpu_us(tick);
		snooze(2000000);
		bigtime_t after = thread_cpu_us(tick);
		state.counters["tick_thread_cpu_us_per_2s"] = double(after - before);
	}
}
BENCHMARK(BM_MetronomeStoppedCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

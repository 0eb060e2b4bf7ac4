// Request-to-packet latency of the generators' traveller queue: from a
// panel action (the reset button's message posted to the panel) to the
// packet leaving the source port, and heap allocations per packet in the
// steady state.

#include "AllocCounter.h"
#include "Percentile.h"

#include <vantrel/Runtime.h>

#include <Messenger.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace vantrel;

namespace {

int64_t wall_ns()
{
	return std::chrono::duration_cast<std::chrono::nanoseconds>(
		std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Tap {
	std::atomic<uint64_t> packets{0};
	std::atomic<int64_t> lastNs{0};

	void Attach(Element& element, const char* port)
	{
		element.Port(port).observer = [this](const ZItem*, int) {
			lastNs.store(wall_ns(), std::memory_order_relaxed);
			packets.fetch_add(1, std::memory_order_release);
		};
	}

	void WaitFor(uint64_t count) const
	{
		while (packets.load(std::memory_order_acquire) < count)
			std::this_thread::yield();
	}
};

// A press of "RESET": the button's message reaches the panel thread, which
// requests a packet; the port builds it and returns.
void BM_TravellerRequestLatency(benchmark::State& state)
{
	Runtime runtime;
	Element& panic = runtime.Open("Panicpad");
	panic.ShowPanel();
	Tap tap;
	tap.Attach(panic, "System Reset");
	panic.StartSources();
	BMessenger panel = panic.PanelWindow();
	BMessage press('okbt');
	std::vector<double> latencies;
	uint64_t sent = 0;
	for (auto _ : state) {
		int64_t start = wall_ns();
		panel.SendMessage(&press);
		tap.WaitFor(++sent);
		latencies.push_back(double(tap.lastNs.load() - start) / 1000.0);
	}
	state.counters["median_us"] = percentile(latencies, 0.5);
	state.counters["p99_us"] = percentile(latencies, 0.99);
}
BENCHMARK(BM_TravellerRequestLatency)->Iterations(5000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Allocations per packet, with the request made without a message (the
// parameter setter's LoadComplete asks for one packet each call), so that
// only the port and the host's source loop are counted.
void BM_TravellerAllocations(benchmark::State& state)
{
	Runtime runtime;
	Element& rpn = runtime.Open("Paramdial");
	Tap tap;
	tap.Attach(rpn, "Parameter Out");
	rpn.StartSources();
	uint64_t sent = 0;
	for (int i = 0; i < 200; i++) {
		rpn.LoadComplete();
		tap.WaitFor(++sent);
	}
	uint64_t allocations = 0, measured = 0;
	for (auto _ : state) {
		vantrel::bench::AllocationScope scope;
		rpn.LoadComplete();
		tap.WaitFor(++sent);
		allocations += scope.Stop();
		measured++;
	}
	state.counters["allocs_per_packet"] = double(allocations) / double(measured);
}
BENCHMARK(BM_TravellerAllocations)->Iterations(5000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

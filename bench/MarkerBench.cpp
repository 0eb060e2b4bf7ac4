// Markers on full 32-event packets, called through the port function as
// the host calls it, next to Releaser (the simplest in-line filter) for
// comparison; each row also counts heap allocations per call.

#include "AllocCounter.h"

#include <VantrelTest.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>

using namespace vantrel;

namespace {

// Mixed channel messages, as a marker meets them.
std::vector<MIDISeq> FullPacket()
{
	std::vector<MIDISeq> events;
	for (int i = 0; i < 32; i++) {
		uint8 kind = i % 4 == 3 ? 0xB0 : i % 2 ? 0x80 : 0x90;
		events.push_back(MIDISeq{uint8(kind | (i & 15)), uint8(36 + i), uint8(64 + i), uint8(i & 3)});
	}
	return events;
}

void FullPackets(benchmark::State& state, const char* module, std::function<void(Element&)> set)
{
	Runtime runtime;
	Element& element = runtime.Open(module);
	if (set)
		set(element);
	ZPortFunc port = element.GetModule().FindPort("")->function;
	std::vector<MIDISeq> events = FullPacket();
	ItemList list;
	list.Time(0).MidiSlots(events);
	void* packet = list[1].data;
	for (auto _ : state) {
		// Restore the packet each time: every module rewrites it.
		memcpy(packet, events.data(), kPacketBytes);
		int result = port(element.Handle(), list.items(), list.count());
		benchmark::DoNotOptimize(result);
	}
	// Allocations, counted apart from the timed loop.
	constexpr int kCounted = 1000;
	bench::AllocationScope scope;
	for (int i = 0; i < kCounted; i++)
		port(element.Handle(), list.items(), list.count());
	const uint64_t allocations = scope.Stop();
	state.SetItemsProcessed(state.iterations() * 32);
	state.counters["ns_per_event"] = benchmark::Counter(double(state.iterations() * 32),
		benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	state.counters["allocs_per_call"] = double(allocations) / kCounted;
}

void BM_Releaser(benchmark::State& state)
{
	FullPackets(state, "Releaser", nullptr);
}
BENCHMARK(BM_Releaser);

void BM_Spantag(benchmark::State& state)
{
	FullPackets(state, "Spantag", [](Element& element) {
		BMessage range;
		range.AddInt32("rangelow", 40);
		range.AddInt32("rangehigh", 60);
		element.SetState(&range);
	});
}
BENCHMARK(BM_Spantag);

void BM_Tagroll(benchmark::State& state)
{
	FullPackets(state, "Tagroll", [](Element& element) {
		BMessage roll;
		roll.AddInt32("range", 3);
		roll.AddBool("prime", true);
		roll.AddBool("recycle", true);
		element.SetState(&roll);
	});
}
BENCHMARK(BM_Tagroll);

}  // namespace

BENCHMARK_MAIN();

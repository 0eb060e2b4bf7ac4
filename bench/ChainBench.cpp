// The host's delivery path: packets injected into a chain of three in-line
// filters (message-type marker -> channel setter -> note-off converter) and
// into a fan-out of two cords, in nanoseconds per event and heap
// allocations per delivery, beside a bare 128-byte copy measured in the same
// run for scale.

#include "AllocCounter.h"

#include <VantrelTest.h>

#include <benchmark/benchmark.h>

#include <cstring>

using namespace vantrel;

namespace {

std::vector<MIDISeq> Notes(int n)
{
	std::vector<MIDISeq> notes;
	for (int i = 0; i < n; i++)
		notes.push_back(MIDISeq{uint8(0x90 | (i & 15)), uint8(36 + i), 100, 0});
	return notes;
}

// Arguments: events per packet (1 or 32), fan-out (0: the three-filter
// chain, 1: the marker feeding the channel setter and the converter).
void BM_Delivery(benchmark::State& state)
{
	const int events = int(state.range(0));
	const bool fanOut = state.range(1) != 0;
	Runtime runtime;
	Element& marker = runtime.Open("Kindtag", "marker");
	Element& channel = runtime.Open("Laneset", "channel");
	Element& converter = runtime.Open("Releaser", "converter");
	runtime.Connect(marker, "", channel, "");
	runtime.Connect(fanOut ? marker : channel, "", converter, "");
	std::vector<MIDISeq> notes = Notes(events);
	ItemList list;
	if (events == kPacketSlots)
		list.Time(0).MidiSlots(notes);
	else
		list.Time(0).Midi(notes);
	void* packet = list[1].data;
	const size_t bytes = std::min<size_t>(size_t(events + 1), kPacketSlots) * sizeof(MIDISeq);
	std::vector<MIDISeq> original(static_cast<MIDISeq*>(packet), static_cast<MIDISeq*>(packet) + bytes / sizeof(MIDISeq));
	for (int i = 0; i < 100; i++) {
		memcpy(packet, original.data(), bytes);
		marker.Inject("", list);
	}
	for (auto _ : state) {
		// The filters rewrite the packet in place; restore it.
		memcpy(packet, original.data(), bytes);
		int result = marker.Inject("", list);
		benchmark::DoNotOptimize(result);
	}
	// Allocations counted apart, so that counting costs nothing above.
	constexpr int kCounted = 1000;
	vantrel::bench::AllocationScope scope;
	for (int i = 0; i < kCounted; i++) {
		memcpy(packet, original.data(), bytes);
		marker.Inject("", list);
	}
	const double allocations = double(scope.Stop()) / kCounted;
	state.SetItemsProcessed(state.iterations() * events);
	state.counters["ns_per_event"] = benchmark::Counter(double(state.iterations() * events),
		benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	state.counters["allocs_per_delivery"] = allocations;
}
BENCHMARK(BM_Delivery)->ArgNames({"events", "fanout"})->Args({1, 0})->Args({32, 0})->Args({1, 1})->Args({32, 1});

// The same three filters called directly one after another, without the
// host: what the chain costs in the modules themselves.
void BM_FiltersAlone(benchmark::State& state)
{
	const int events = int(state.range(0));
	Runtime runtime;
	std::vector<Element*> chain = {&runtime.Open("Kindtag"), &runtime.Open("Laneset"), &runtime.Open("Releaser")};
	std::vector<MIDISeq> notes = Notes(events);
	ItemList list;
	if (events == kPacketSlots)
		list.Time(0).MidiSlots(notes);
	else
		list.Time(0).Midi(notes);
	void* packet = list[1].data;
	const size_t bytes = std::min<size_t>(size_t(events + 1), kPacketSlots) * sizeof(MIDISeq);
	std::vector<MIDISeq> original(static_cast<MIDISeq*>(packet), static_cast<MIDISeq*>(packet) + bytes / sizeof(MIDISeq));
	for (auto _ : state) {
		memcpy(packet, original.data(), bytes);
		for (Element* element : chain) {
			int result = element->GetModule().Ports()[0].function(element->Handle(), list.items(), list.count());
			benchmark::DoNotOptimize(result);
		}
	}
	state.counters["ns_per_event"] = benchmark::Counter(double(state.iterations() * events),
		benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FiltersAlone)->ArgName("events")->Arg(1)->Arg(32);

// A bare copy of one full packet, for scale.
void BM_Copy128(benchmark::State& state)
{
	alignas(64) uint8 from[128];
	alignas(64) uint8 to[128];
	memset(from, 0x5a, sizeof(from));
	for (auto _ : state) {
		benchmark::DoNotOptimize(from);
		memcpy(to, from, sizeof(to));
		benchmark::DoNotOptimize(to);
		benchmark::ClobberMemory();
	}
}
BENCHMARK(BM_Copy128);

}  // namespace

BENCHMARK_MAIN();

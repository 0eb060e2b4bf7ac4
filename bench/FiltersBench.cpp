// Per-event cost of the in-line event filters on full 32-event packets,
// called through the port function as the host calls it, beside Releaser
// and a bare 128-byte copy (every run restores the packet with such a copy
// first). Also the heap allocations per call in the steady state, which
// must be 0.

#include "AllocCounter.h"

#include <VantrelTest.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>

using namespace vantrel;

namespace {

// 16 notes, each a note-on and then its release, on keys spread over the
// channels: every filter has work to do and none drops the whole packet.
std::vector<MIDISeq> NotePairs()
{
	std::vector<MIDISeq> events;
	for (int i = 0; i < 16; i++) {
		events.push_back(MIDISeq{uint8(0x90 | (i & 15)), uint8(40 + i), 100, 0});
		events.push_back(MIDISeq{uint8(0x80 | (i & 15)), uint8(40 + i), 64, 0});
	}
	return events;
}

std::vector<MIDISeq> NoteOns()
{
	std::vector<MIDISeq> events;
	for (int i = 0; i < 32; i++)
		events.push_back(MIDISeq{uint8(0x90 | (i & 15)), uint8(36 + i), 100, 0});
	return events;
}

void RunFilter(benchmark::State& state, const char* module, const std::vector<MIDISeq>& events,
	const std::function<void(Element&)>& setUp = {})
{
	Runtime runtime;
	Element& element = runtime.Open(module);
	if (setUp)
		setUp(element);
	ZPortFunc port = element.GetModule().FindPort("")->function;
	ItemList list;
	list.Time(0).MidiSlots(events);
	void* packet = list[1].data;
	auto once = [&] {
		memcpy(packet, events.data(), kPacketBytes);
		int result = port(element.Handle(), list.items(), list.count());
		benchmark::DoNotOptimize(result);
	};
	for (int i = 0; i < 1000; i++)
		once();
	vantrel::bench::AllocationScope scope;
	for (int i = 0; i < 1000; i++)
		once();
	state.counters["allocs_per_call"] = double(scope.Stop()) / 1000;
	for (auto _ : state)
		once();
	state.SetItemsProcessed(state.iterations() * 32);
	state.counters["ns_per_event"] =
		benchmark::Counter(double(state.iterations() * 32), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BareCopy(benchmark::State& state)
{
	std::vector<MIDISeq> events = NoteOns();
	uint8 packet[kPacketBytes];
	for (auto _ : state) {
		memcpy(packet, events.data(), kPacketBytes);
		benchmark::DoNotOptimize(packet);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * 32);
	state.counters["ns_per_event"] =
		benchmark::Counter(double(state.iterations() * 32), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BareCopy);

void SetInt(Element& element, const char* key, int32 value)
{
	BMessage state;
	state.AddInt32(key, value);
	element.SetState(&state);
}

BENCHMARK_CAPTURE(RunFilter, Releaser, "Releaser", NoteOns());
BENCHMARK_CAPTURE(RunFilter, Releasemode, "Releasemode", NotePairs(),
	[](Element& e) { SetInt(e, "truereleaser", 0); });
BENCHMARK_CAPTURE(RunFilter, Levelfix, "Levelfix", NotePairs(), [](Element& e) { SetInt(e, "valpercent", 80); });
BENCHMARK_CAPTURE(RunFilter, Forcefix, "Forcefix", NotePairs(), [](Element& e) { SetInt(e, "velpercent", 80); });
BENCHMARK_CAPTURE(RunFilter, Monokey, "Monokey", NotePairs());
BENCHMARK_CAPTURE(RunFilter, Polyphony, "Polyphony", NotePairs(), [](Element& e) { SetInt(e, "poly_max", 16); });
BENCHMARK_CAPTURE(RunFilter, Unstutter, "Unstutter", NotePairs());

}  // namespace

BENCHMARK_MAIN();

// Throughput of the MIDI-to-bytes encoder and of a command pipe running
// `cat`, each with its output drained by the runtime's source thread as in
// a diagram.

#include <vantrel/Runtime.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

using namespace vantrel;

namespace {

RuntimeOptions Options()
{
	RuntimeOptions options;
	options.joinTimeout = 5000000;
	return options;
}

// Counts the 'DATA' items and bytes leaving a port.
struct DataCounter {
	std::atomic<long> chunks{0};
	std::atomic<int64_t> bytes{0};

	void Watch(PortState& port)
	{
		port.observer = [this](const ZItem* items, int count) {
			for (int i = 0; i < count; i++) {
				if (items[i].type == Z_DATA && items[i].data) {
					chunks++;
					bytes += static_cast<const DataBuf*>(items[i].data)->count;
				}
			}
		};
	}
};

void BM_RawencodeBytes(benchmark::State& state)
{
	Runtime runtime(Options());
	Element& encoder = runtime.Open("Rawencode");
	DataCounter out;
	out.Watch(encoder.Port("Output"));
	encoder.StartSources();
	// Full packets of notes, controllers, program changes and clocks.
	std::vector<MIDISeq> events;
	for (int i = 0; i < 32; i++) {
		static const uint8 kinds[] = {0x90, 0x80, 0xB0, 0xC0, 0xE0, 0xF8};
		events.push_back(MIDISeq{uint8(kinds[i % 6] | (kinds[i % 6] < 0xF0 ? i % 16 : 0)), uint8(i * 3),
			uint8(i + 1), 0});
	}
	ItemList list;
	list.Time(1).Midi(events);
	long sent = 0;
	for (auto _ : state) {
		// At most 64 chunks wait, well within the queue's bound of 128.
		for (int i = 0; i < 32; i++)
			encoder.Call("Input", list);
		sent += 32;
		while (out.chunks.load() < sent - 32)
			std::this_thread::yield();
	}
	while (out.chunks.load() < sent)
		std::this_thread::yield();
	state.SetBytesProcessed(out.bytes.load());
	state.counters["packets/s"] = benchmark::Counter(double(sent), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawencodeBytes)->UseRealTime();

void BM_ShellbridgeCat(benchmark::State& state)
{
	Runtime runtime(Options());
	Element& pipe = runtime.Open("Shellbridge");
	DataCounter out;
	out.Watch(pipe.Port("Output"));
	BMessage setup;
	setup.AddString("command", "cat");
	setup.AddString("running", "");
	pipe.SetState(&setup);
	pipe.StartSources();
	std::vector<uint8> bytes(256);
	for (size_t i = 0; i < bytes.size(); i++)
		bytes[i] = uint8(i);
	// One megabyte per round, as 16 lists of 16 chunks.
	ItemList list;
	for (int i = 0; i < 16; i++)
		list.Data(bytes);
	const int64_t perList = 16 * 256;
	// Until cat has started, input has nowhere to go.
	while (out.bytes.load() == 0) {
		pipe.Call("Input", list);
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	int64_t base = out.bytes.load();
	int64_t sent = 0;
	for (auto _ : state) {
		for (int i = 0; i < 256; i++)
			pipe.Call("Input", list);
		sent += 256 * perList;
		while (out.bytes.load() - base < sent)
			std::this_thread::yield();
	}
	state.SetBytesProcessed(sent);
	state.counters["MB/s"] = benchmark::Counter(double(sent) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShellbridgeCat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Lateness of Standard MIDI File playback: the time each list reaches the
// port it is played into, minus the time it is due ('MTIM' and its
// microseconds), for one event every millisecond and one every 10 ms.

#include "Percentile.h"

#include <vantrel/MidiFile.h>
#include <vantrel/MidiPlayback.h>
#include <vantrel/Runtime.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace vantrel;

namespace {

// `events` note-ons `interval` ms apart: 1,000 ticks a quarter note of a
// second, so a tick is a millisecond.
std::string WriteFile(int events, int interval)
{
	smf::File file;
	file.division = smf::Division{1000, 0, 0};
	smf::Event tempo;
	tempo.kind = smf::Kind::Tempo;
	tempo.tempo = 1000000;
	file.events.push_back(tempo);
	for (int i = 0; i < events; i++) {
		smf::Event note;
		note.tick = uint64(i) * uint64(interval);
		note.status = 0x90;
		note.data1 = uint8(i & 0x7F);
		note.data2 = 100;
		file.events.push_back(note);
	}
	std::vector<uint8> bytes = smf::Write(file);
	std::string path = (std::filesystem::temp_directory_path() / "vantrel-bench-play.mid").string();
	FILE* out = fopen(path.c_str(), "wb");
	if (!out || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || fclose(out) != 0)
		abort();
	return path;
}

void BM_PlaybackLateness(benchmark::State& state)
{
	const int interval = int(state.range(0));
	const int events = interval == 1 ? 5000 : 500;
	std::string path = WriteFile(events, interval);
	for (auto _ : state) {
		Runtime runtime;
		Element& pass = runtime.Open("Tagwipe", "pass");
		std::vector<double> lateness;
		lateness.reserve(size_t(events) + 2);
		std::atomic<int> lists{0};
		pass.Port(0).observer = [&](const ZItem* items, int) {
			bigtime_t now = system_time();
			lateness.push_back(double(now - StampTime(items[0], now)));
			lists++;
		};
		MidiFilePlayer player(runtime, "pass", path);
		runtime.Start();
		// Lists go to the port from the player's thread alone.
		player.Start(system_time() + 20000);
		while (!player.Finished())
			snooze(10000);
		player.Stop();
		state.counters["lists"] = lists.load();
		state.counters["median_us"] = percentile(lateness, 0.5);
		state.counters["p99_us"] = percentile(lateness, 0.99);
		state.counters["max_us"] = percentile(lateness, 1.0);
		runtime.Shutdown();
	}
	std::filesystem::remove(path);
}
BENCHMARK(BM_PlaybackLateness)->ArgName("interval_ms")->Arg(1)->Arg(10)->Iterations(1)->UseRealTime()
	->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

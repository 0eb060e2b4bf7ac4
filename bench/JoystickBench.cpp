// Joystick sample-to-packet latency: from an event record written to the
// device until the game-port source's port returns with the packet. The
// device is a FIFO standing in for a joystick; the sampling thread reads it
// every 20 ms, so the figures are bounded below by where in that period the
// record lands.

#include "Percentile.h"

#include <vantrel/Runtime.h>

#include <benchmark/benchmark.h>

#include <linux/joystick.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vantrel;

namespace {

int64_t wall_ns()
{
	return std::chrono::duration_cast<std::chrono::nanoseconds>(
		std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_JoystickSampleToPacket(benchmark::State& state)
{
	namespace fs = std::filesystem;
	fs::path folder = fs::temp_directory_path() / ("vantrel-bench-js-" + std::to_string(getpid()));
	fs::create_directories(folder);
	fs::path device = folder / "js0";
	mkfifo(device.c_str(), 0600);
	int fd = open(device.c_str(), O_RDWR | O_NONBLOCK);
	js_event init[] = {{0, 0, JS_EVENT_BUTTON | JS_EVENT_INIT, 0}, {0, 0, JS_EVENT_AXIS | JS_EVENT_INIT, 0}};
	if (write(fd, init, sizeof(init)) != ssize_t(sizeof(init))) {
		state.SkipWithError("cannot write to the device FIFO");
		return;
	}
	{
		RuntimeOptions options;
		options.joystickDirectory = folder.string();
		Runtime runtime(options);
		Element& element = runtime.Open("Joyread");
		BMessage settings;
		settings.AddString("device", "js0");
		element.SetState(&settings);
		std::atomic<uint64_t> packets{0};
		std::atomic<int64_t> returnedNs{0};
		element.Port(0).observer = [&](const ZItem*, int) {
			returnedNs.store(wall_ns(), std::memory_order_relaxed);
			packets.fetch_add(1, std::memory_order_release);
		};
		element.StartSources();

		// Records land at random points of the sampling period.
		std::mt19937 random(7);
		std::uniform_int_distribution<int> pause(0, 20000);
		std::vector<double> latencies;
		bool down = false;
		for (auto _ : state) {
			std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
			down = !down;
			js_event press{0, int16(down), JS_EVENT_BUTTON, 0};
			uint64_t before = packets.load(std::memory_order_acquire);
			int64_t start = wall_ns();
			if (write(fd, &press, sizeof(press)) != ssize_t(sizeof(press)))
				break;
			while (packets.load(std::memory_order_acquire) == before)
				std::this_thread::yield();
			latencies.push_back(double(returnedNs.load(std::memory_order_relaxed) - start) / 1000.0);
		}
		state.counters["median_us"] = percentile(latencies, 0.5);
		state.counters["p99_us"] = percentile(latencies, 0.99);
	}
	close(fd);
	fs::remove_all(folder);
}

BENCHMARK(BM_JoystickSampleToPacket)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

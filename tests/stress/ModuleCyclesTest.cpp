// Every module through many short lives: open, source threads started,
// item lists delivered into every in-line port from another thread while
// the element is closed, the source threads joined, the element
// terminated. Each close must release every blocked port promptly; the
// sanitizers report leaks and races.

#include <VantrelTest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

std::vector<std::string> ModuleNames()
{
	std::vector<std::string> names;
	if (DIR* dir = opendir(VANTREL_MODULE_DIR)) {
		while (dirent* entry = readdir(dir)) {
			std::string name = entry->d_name;
			if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
				names.push_back(name.substr(0, name.size() - 3));
		}
		closedir(dir);
	}
	std::sort(names.begin(), names.end());
	return names;
}

int Cycles()
{
	const char* text = getenv("VANTREL_STRESS_CYCLES");
	if (text)
		return std::max(1, atoi(text));
#ifdef __SANITIZE_THREAD__
	// The thread sanitizer's runtime runs out of room for thread records
	// after some tens of thousands of threads in one process.
	return 300;
#else
	return 1000;
#endif
}

// A list with something for every kind of in-line port.
void Fill(ItemList& list, int round)
{
	list = ItemList();
	list.Time(round)
		.Midi({Ev(0x90 | (round & 15), 60 + round % 12, 100), Ev(0xB0, 7, round & 127), Ev(0x80, 60, 0)})
		.Value(Z_CTRL, int32(2 | (round & 127) << 16))
		.Value(Z_SWCH, round & 3)
		.Line("line " + std::to_string(round) + "\n")
		.Data({0x90, 0x3C, 0x40, 0xF0, 0x01, 0xF7});
}

class ModuleCycles : public ::testing::TestWithParam<std::string> {};

TEST_P(ModuleCycles, OpenDeliverCloseTerminate)
{
	const std::string module = GetParam();
	RuntimeOptions options = TestOptions();
	options.recordSources = false;
	Runtime runtime(options);
	const int cycles = Cycles();
	for (int cycle = 0; cycle < cycles; cycle++) {
		Element& element = runtime.Open(module);
		element.StartSources();
		std::vector<std::string> inlinePorts;
		for (const PortInfo& port : element.GetModule().Ports())
			if (port.IsInline())
				inlinePorts.push_back(port.name);
		std::atomic<bool> stop{false};
		std::thread feeder([&] {
			ItemList list;
			for (int round = 0; !stop.load(); round++) {
				for (const std::string& port : inlinePorts) {
					Fill(list, round);
					element.Call(port, list);
				}
				if (inlinePorts.empty() || round > 50)
					break;
			}
		});
		// Close while deliveries may still be going on.
		if (cycle % 3 == 0)
			snooze(50 + cycle % 200);
		element.Close();
		stop = true;
		feeder.join();
		std::vector<std::string> stuck = element.JoinSources(100000);
		ASSERT_TRUE(stuck.empty()) << module << " cycle " << cycle << ": port " << stuck.front()
								   << " did not return within 100 ms of the close";
		element.Terminate();
	}
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleCycles, ::testing::ValuesIn(ModuleNames()),
	[](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace

// Elements closed while their in-line ports are busy: a port that updates
// its panel must never touch a panel that CloseElem is closing or has
// cleared. Every module with a panel and in-line ports is driven the same
// way, many times over, with lists that make each of them do its work.

#include <VantrelTest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Everything that makes a port show something: notes, controls, switch
// bits, text, data and the end of a stream.
ItemList Busy()
{
	ItemList list;
	list.Time(now_ms()).Midi({Ev(0x90, 60, 100), Ev(0xB0, 7, 1), Ev(0x80, 60, 0, 0xFF)});
	list.Value(Z_CTRL, 1 | 3 << 16).Value(Z_SWCH, 0x5).Line("line\n").Data({1, 2, 3}).EndOfData();
	return list;
}

void CloseWhileBusy(const std::string& module, int rounds)
{
	RuntimeOptions options = TestOptions();
	options.recordSources = false;  // the sources' output is not looked at
	Runtime runtime(options);
	for (int round = 0; round < rounds; round++) {
		Element& element = runtime.Open(module, module + std::to_string(round));
		element.ShowPanel();
		// Source ports run too, so that hand-overs to them keep moving.
		element.StartSources();
		std::vector<std::string> ports;
		for (const PortInfo& port : element.GetModule().Ports())
			if (port.IsInline())
				ports.push_back(port.name);
		std::atomic<bool> stop{false};
		std::atomic<int> calls{0};
		std::vector<std::thread> threads;
		for (const std::string& port : ports) {
			for (int copy = 0; copy < 2; copy++) {
				threads.emplace_back([&, port] {
					while (!stop) {
						ItemList list = Busy();
						element.Call(port, list);
						calls++;
					}
				});
			}
		}
		// Close once the ports are under way; later rounds close sooner.
		int wanted = round % 4 == 0 ? 0 : round % 4 * 20;
		WaitFor([&] { return calls >= wanted; }, 200000);
		element.Close();
		// Calls after the close find the element closed.
		int after = calls + int(threads.size()) * 3;
		EXPECT_TRUE(WaitFor([&] { return calls >= after; })) << module;
		stop = true;
		for (std::thread& thread : threads)
			thread.join();
		for (const std::string& port : element.JoinSources(kDeadline))
			ADD_FAILURE() << module << "." << port << " did not return after the close";
		element.Terminate();
	}
}

}  // namespace

TEST(CloseRace, PortsThatShowStatusNeverTouchAClosedPanel)
{
	// Extend with every module whose in-line ports update its panel.
	for (const char* module : {"Savesink", "Switcher", "Splitter", "Laneset", "Kindtag"}) {
		SCOPED_TRACE(module);
		CloseWhileBusy(module, 25);
	}
}

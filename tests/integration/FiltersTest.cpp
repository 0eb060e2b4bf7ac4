// The event filters in diagrams: the example diagram on the example tune,
// and every filter's settings through a command-line run that saves the
// diagram.

#include <VantrelTest.h>

#include <vantrel/Diagram.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <sys/wait.h>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, which the
// tune check below turns into a failed assertion.
std::string Slurp(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

// The monitor lines that reach an Eventlog's output within the deadline,
// without their time column, until `expected` lines came.
std::vector<std::string> Lines(Element& monitor, size_t expected)
{
	// Collects lines across deliveries until there are enough. One delivery may hold several
	// lines, so the result can hold more than `expected`. A timeout returns fewer, and the vector
	// comparison in the test then shows what is missing or extra.
	std::vector<std::string> lines;
	Delivery delivery;
	while (lines.size() < expected && monitor.Pull("Output", &delivery, kDeadline)) {
		for (const ItemCopy& item : delivery) {
			if (item.type != Z_LINE)
				continue;
			std::string line = item.text();
			size_t colon = line.find(": ");
			// Swapping the time column for a fixed "T: " makes the lines independent of timing; a
			// line with no ": " is kept as it came.
			lines.push_back(colon == std::string::npos ? line : "T: " + line.substr(colon + 2));
		}
	}
	return lines;
}

}  // namespace

// Runs the example filters diagram on the example tune. The monitor "log" is expected to show
// every event in order, with velocities as the filters leave them.
TEST(FiltersExample, ScalesVelocitiesAndMakesTrueNoteOffs)
{
	Runtime runtime(TestOptions());
	std::string path = std::string(VANTREL_SOURCE_DIR) + "/examples/filters.json";
	DiagramPlan plan = ReadDiagram(path);
	Instantiate(runtime, plan, path);
	runtime.Start();

	// The tune goes in as one Data item, so the parser sees the whole byte stream in a single
	// call.
	std::string tune = Slurp(std::string(VANTREL_SOURCE_DIR) + "/examples/tune.raw");
	ASSERT_FALSE(tune.empty());
	ItemList bytes;
	bytes.Data(std::vector<uint8>(tune.begin(), tune.end()));
	// Inject is expected to return 0 when the parser accepts the bytes.
	EXPECT_EQ(runtime.Find("parse")->Inject("Data Input", bytes), 0);

	// Each Note On here is followed by its own Note Off line, which is what the test name calls
	// true note-offs. Velocities 90, 85 and 96 are the values after the filters.
	const std::vector<std::string> expected = {
		"T: SysEx size 4 bytes [first=0x7e(126) last=0x1(1)]\n",
		"T:  1  [Program Change] num. 73 Flute\n",
		"T:  1  [Controller]  num. 7 Main Volume (MSB) value 100 \n",
		"T:  1  [Controller]  num. 10 Pan (MSB) value 64 \n",
		"T:  1  [Controller]  num. 91 Reverb Depth value 40 \n",
		"T:  1  [Note On]       note 60(C) vel. 90\n",
		"T:  1  [Note Off]     note 60(C)\n",
		"T:  1  [Note On]       note 62(D) vel. 90\n",
		"T:  1  [Note Off]     note 62(D)\n",
		"T:  1  [Note On]       note 64(E) vel. 90\n",
		"T:  1  [Note Off]     note 64(E)\n",
		"T:  1  [Pitch Bend]    value:2048 (0 80)\n",
		"T:  1  [Pitch Bend]    value:0 (0 64)\n",
		"T:  1  [Note On]       note 65(F) vel. 85\n",
		"T:  1  [Controller]  num. 64 Sustain Pedal value 127 \n",
		"T:  1  [Note Off]     note 65(F)\n",
		"T:  1  [Note On]       note 67(G) vel. 85\n",
		"T:  1  [Note Off]     note 67(G)\n",
		"T:  1  [Controller]  num. 64 Sustain Pedal value 0 \n",
		"T:  1  [Channel Aftertouch] press. 48\n",
		"T:  1  [Note On]       note 72(C) vel. 96\n",
		"T:  1  [Note Off]     note 72(C)\n",
		"T:  1  [Controller]  num. 123 All Notes Off value 0 \n",
	};
	// The whole sequence is compared at once, so a missing, extra or reordered line fails the
	// test.
	EXPECT_EQ(Lines(*runtime.Find("log"), expected.size()), expected);
}

// Writes a diagram with non-default settings for six filter modules, runs it through the
// command-line tool with --save, and checks every setting in the saved file.
TEST(FiltersExample, EverySettingSurvivesASavedRun)
{
	// mkdtemp needs the trailing XXXXXX and rewrites it in place through the string's buffer.
	std::string dir = ::testing::TempDir() + "vtlfiltersXXXXXX";
	ASSERT_NE(mkdtemp(dir.data()), nullptr);
	{
		// The stream is a temporary, so the file is flushed and closed at the end of this
		// statement, before the tool reads it.
		std::ofstream(dir + "/d.json") << R"({
  "elements": [
    {"id": "rel", "module": "Releasemode", "panel": true, "state": {"truereleaser": 0}},
    {"id": "lev", "module": "Levelfix",
     "state": {"window": {"rect": [10, 20, 300, 250]}, "valthreshold": 5, "valpercent": 150, "valoffset": 7, "block": false}},
    {"id": "vel", "module": "Forcefix", "state": {"velthreshold": 9, "velpercent": 33, "veloffset": 2}},
    {"id": "key", "module": "Monokey", "state": {"note": 38}},
    {"id": "poly", "module": "Polyphony", "panel": true, "state": {"poly_max": 5}},
    {"id": "uns", "module": "Unstutter", "state": {"window": {"rect": [30, 40, 130, 72]}}}
  ]
})";
	}
	// Paths are single-quoted for the shell. Standard input is empty, and both output streams go
	// to "out", which is shown if the run fails.
	std::string command = std::string("'" VANTREL_CLI "' run '") + dir + "/d.json' --save '" + dir
		+ "/saved.json' < /dev/null > '" + dir + "/out' 2>&1";
	int status = std::system(command.c_str());
	// system returns a wait status: WIFEXITED rules out a run killed by a signal before the exit
	// code is checked.
	ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Slurp(dir + "/out");
	Json saved = Json::parse(Slurp(dir + "/saved.json"));
	// The directory is removed before the assertions, so a failing check leaves no temporary files
	// behind.
	std::system(("rm -rf '" + dir + "'").c_str());
	const Json& elements = saved["elements"];
	// Elements are read back by position, in the same order as the input.
	ASSERT_EQ(elements.size(), 6u);
	auto state = [&](int index) { return elements[size_t(index)]["state"]; };
	EXPECT_EQ(state(0)["truereleaser"], 0);
	// Panels without a saved frame start where their module's cascade does.
	EXPECT_EQ(state(0)["window"]["rect"][0], 280);
	EXPECT_EQ(state(0)["window"]["rect"][1], 20);
	// Elements 2 and 3 were written with neither a panel flag nor a window, yet their saved state
	// carries a frame.
	EXPECT_EQ(state(2)["window"]["rect"][0], 360);
	EXPECT_EQ(state(2)["window"]["rect"][1], 20);
	EXPECT_EQ(state(3)["window"]["rect"][0], 400);
	EXPECT_EQ(state(4)["window"]["rect"][0], 315);
	EXPECT_EQ(state(4)["window"]["rect"][1], 30);
	// A frame given in the input comes back exactly as written.
	EXPECT_EQ(state(1)["window"], Json::parse(R"({"rect": [10, 20, 300, 250]})"));
	EXPECT_EQ(state(1)["valthreshold"], 5);
	EXPECT_EQ(state(1)["valpercent"], 150);
	EXPECT_EQ(state(1)["valoffset"], 7);
	// A false flag is saved explicitly rather than left out.
	EXPECT_EQ(state(1)["block"], false);
	EXPECT_EQ(state(2)["velthreshold"], 9);
	EXPECT_EQ(state(2)["velpercent"], 33);
	EXPECT_EQ(state(2)["veloffset"], 2);
	EXPECT_EQ(state(3)["note"], 38);
	EXPECT_EQ(state(4)["poly_max"], 5);
	// Unstutter was given only a window, and its saved state must gain no other keys.
	EXPECT_EQ(state(5).size(), 1u);
	EXPECT_EQ(state(5)["window"], Json::parse(R"({"rect": [30, 40, 130, 72]})"));
}

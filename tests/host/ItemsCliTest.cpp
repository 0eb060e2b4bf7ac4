// Typed item lists through the vantrel binary: fed into a port at chosen
// times, dumped as they leave one, and the end of a run.

#include <CliRun.h>

#include <vantrel/ItemJson.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace fs = std::filesystem;
using vantrel::Json;

namespace {

struct Result {
	int status;
	std::string output;  // standard output
	std::string errors;  // standard error
};

std::string Temp(const std::string& name)
{
	return (fs::path(::testing::TempDir()) / name).string();
}

std::string Write(const std::string& name, const std::string& text)
{
	std::string path = Temp(name);
	std::ofstream(path) << text;
	return path;
}

Result Vantrel(const std::string& arguments, const std::string& input = "/dev/null")
{
	vantrel::testing::CommandResult run = vantrel::testing::RunWithErrors(
		std::string(VANTREL_CLI) + " --modules " + VANTREL_MODULE_DIR + " " + arguments, input,
		Temp("items-cli-errors.txt"));
	return Result{run.status, run.output, run.errors};
}

std::vector<Json> DumpLines(const std::string& output)
{
	return vantrel::testing::JsonLines(output);
}

const char* kReleaser = R"({"elements": [{"id": "r", "module": "Releaser"}]})";

}  // namespace

TEST(ItemsCli, TimedListsGoThroughThePortInOrderAndOnTime)
{
	std::string diagram = Write("items-releaser.json", kReleaser);
	// Untimed lines go at once; timed ones at their time (one of them out of
	// file order waits for the line before it).
	std::string items = Write("items-in.jsonl",
		"[{\"MTIM\": 1000}, {\"MIDI\": [[144, 60, 100, 5], [176, 7, 100]]}, {\"LINE\": \"a\\n\"}, null]\n"
		"# a comment\n"
		"\n"
		"{\"at\": 0.3, \"items\": [{\"MTPO\": 1}]}\n"
		"{\"at\": 0.6, \"items\": [{\"MTPO\": 2}]}\n"
		"{\"at\": 0.9, \"items\": [{\"MTPO\": 3}, {\"CHRD\": {\"pitches\": [0, 4, 7], \"type\": 1, \"root\": 0}}]}\n");
	Result run = Vantrel("run " + diagram + " --idle-ms 100 --items-to r " + items + " --dump-from r");
	ASSERT_EQ(run.status, 0) << run.errors;
	std::vector<Json> lines = DumpLines(run.output);
	ASSERT_EQ(lines.size(), 4u) << run.output;
	// The note-on became a note-off; the controller is gone; all else as sent.
	EXPECT_EQ(lines[0]["from"], "r");
	EXPECT_EQ(lines[0]["items"].dump(),
		R"([{"MTIM":1000},{"MIDI":[[144,60,0,5]]},{"LINE":"a\n"},null])");
	double lateness = 0;
	for (int i = 1; i <= 3; i++) {
		EXPECT_EQ(lines[size_t(i)]["items"][0]["MTPO"], i);
		double at = lines[size_t(i)]["at"].get<double>();
		EXPECT_GE(at, 0.3 * i - 1e-6);
		lateness = std::max(lateness, at - 0.3 * i);
	}
	// Generous for a loaded machine with sanitizers; typically well under
	// a millisecond.
	EXPECT_LT(lateness, 0.25);
	RecordProperty("max_lateness_us", int(lateness * 1e6));

	// The dump fed back in reproduces the lists (Releaser drops what is now
	// a note-off, so the packet comes back empty).
	std::string again = Write("items-again.jsonl", run.output);
	Result second = Vantrel("run " + diagram + " --idle-ms 100 --items-to r " + again + " --dump-from r");
	ASSERT_EQ(second.status, 0) << second.errors;
	std::vector<Json> replay = DumpLines(second.output);
	ASSERT_EQ(replay.size(), 4u) << second.output;
	EXPECT_EQ(replay[0]["items"][1].dump(), R"({"MIDI":[]})");
	for (size_t i = 1; i < 4; i++) {
		EXPECT_EQ(replay[i]["items"], lines[i]["items"]);
		EXPECT_GE(replay[i]["at"].get<double>(), lines[i]["at"].get<double>() - 1e-6);
	}
}

TEST(ItemsCli, BadLinesAndPortsGetOneMessage)
{
	std::string diagram = Write("items-bad.json", kReleaser);
	std::string bad = Write("items-bad.jsonl", "[{\"SWCH\": 1}]\n[{\"MIDI\": [[144, 60, 256]]}]\n");
	std::string good = Write("items-good.jsonl", "[{\"SWCH\": 1}]\n");
	// A time that once spun a core forever, deaf to --for and signals.
	std::string far = Write("items-far.jsonl", "{\"at\": 9.3e9, \"items\": [{\"MTIM\": 1}]}\n");
	struct Case {
		std::string arguments;
		std::string input;
		std::string expected;
		size_t dumped;
	} cases[] = {
		// A bad file is refused before the run.
		{"--items-to r " + bad + " --dump-from r", "/dev/null",
			"items-bad.jsonl:2: items[0].MIDI[0][2]: a byte must be an integer from 0 to 255", 0},
		// On standard input the lines before it have gone through.
		{"--items-to r - --dump-from r", bad, "standard input:2: items[0].MIDI[0][2]", 1},
		{"--items-to r /nonexistent.jsonl", "/dev/null", "/nonexistent.jsonl: cannot open the item file", 0},
		{"--items-to nope " + good, "/dev/null", "--items-to nope: the diagram has no element 'nope'", 0},
		{"--items-to r.Out " + good, "/dev/null", "unknown port \"Out\"", 0},
		{"--dump-from nope.Out", "/dev/null", "--dump-from nope.Out: the diagram has no element 'nope'", 0},
		{"--items-to r - --stdin-to r", "/dev/null", "standard input can feed only one", 0},
		{"--items-to r " + far + " --for 5", "/dev/null", "items-far.jsonl:1: at: must be a number of seconds", 0},
		{"--items-to r - --for 5", far, "standard input:1: at: must be a number of seconds", 0},
	};
	for (const Case& c : cases) {
		Result result = Vantrel("run " + diagram + " --idle-ms 50 " + c.arguments, c.input);
		EXPECT_EQ(result.status, 2) << c.arguments << "\n" << result.errors;
		EXPECT_NE(result.errors.find(c.expected), std::string::npos) << result.errors;
		EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
		EXPECT_EQ(DumpLines(result.output).size(), c.dumped) << result.output;
	}
}

TEST(ItemsCli, AFeedWaitingForALateLineDoesNotHoldUpTheEnd)
{
	std::string diagram = Write("items-wait.json", kReleaser);
	std::string items = Write("items-wait.jsonl",
		"[{\"MTPO\": 1}]\n{\"at\": 999999, \"items\": [{\"MTPO\": 2}]}\n");
	for (const std::string& feed : {items, std::string("-")}) {
		Result run = Vantrel("run " + diagram + " --for 0.3 --items-to r " + feed + " --dump-from r", items);
		ASSERT_EQ(run.status, 0) << run.errors;
		EXPECT_EQ(DumpLines(run.output).size(), 1u) << run.output;
	}
}

TEST(ItemsCli, AnActionLateInTheRunHasItsOutputSeen)
{
	// The file is only sent at 0.5 s, long after everything else went
	// quiet; the run must wait for the action and then for its output.
	std::string data = Write("items-late.raw", std::string(300, 'x'));
	std::string diagram = Write("items-late.json", R"({
		"elements": [{"id": "read", "module": "Readin", "panel": true,
			"state": {"file": ")" + data + R"(", "auto": false}}],
		"actions": [{"at": 0.5, "element": "read", "click": "Send"}]
	})");
	Result run = Vantrel("run " + diagram + " --idle-ms 100 --dump-from read.Read");
	ASSERT_EQ(run.status, 0) << run.errors;
	std::vector<Json> lines = DumpLines(run.output);
	ASSERT_EQ(lines.size(), 3u) << run.output;
	EXPECT_GE(lines[0]["at"].get<double>(), 0.5);
	EXPECT_EQ(lines[0]["items"][0]["DATA"].get<std::string>().size(), 2u * 256);
	EXPECT_EQ(lines[1]["items"][0]["DATA"].get<std::string>().size(), 2u * 44);
	EXPECT_EQ(lines[2]["items"][0].dump(), R"({"EODS":""})");
}

TEST(ItemsCli, TheSwitcherExampleRoutesByTheSwitchItems)
{
	std::string examples = std::string(VANTREL_SOURCE_DIR) + "/examples/";
	Result run = Vantrel("run " + examples + "switch.json --idle-ms 100"
		" --items-to sw.Through " + examples + "switch-notes.jsonl"
		" --items-to sw.Control " + examples + "switch-control.jsonl"
		" --dump-from sw.Through --dump-from sw.Diverted");
	ASSERT_EQ(run.status, 0) << run.errors;
	std::vector<Json> lines = DumpLines(run.output);
	ASSERT_EQ(lines.size(), 3u) << run.output;
	const char* expected[][2] = {{"sw.Through", "60"}, {"sw.Diverted", "62"}, {"sw.Through", "64"}};
	for (size_t i = 0; i < 3; i++) {
		EXPECT_EQ(lines[i]["from"], expected[i][0]) << run.output;
		EXPECT_EQ(lines[i]["items"][1]["MIDI"][0][1].dump(), expected[i][1]) << run.output;
	}
}

// Chord reports as a recogniser upstream sends them: the chord selector set
// to major chords passes the C major triad and holds back the D minor one.
TEST(ItemsCli, TheChordExamplePassesOnlyTheSelectedChords)
{
	std::string examples = std::string(VANTREL_SOURCE_DIR) + "/examples/";
	Result run = Vantrel("run " + examples + "chords.json --until-idle --idle-ms 100"
		" --items-to pick.Input " + examples + "chords.jsonl --dump-from 'pick.Chord Out'");
	ASSERT_EQ(run.status, 0) << run.errors;
	std::vector<int> keys;
	for (const Json& line : DumpLines(run.output))
		for (const Json& item : line["items"])
			if (item.contains("MIDI"))
				for (const Json& event : item["MIDI"])
					if (event[0].get<int>() == 0x90 && event[2].get<int>() > 0)
						keys.push_back(event[1].get<int>());
	EXPECT_EQ(keys, (std::vector<int>{60, 64, 67})) << run.output;
}

// Runs the real vantrel binary as a user would.

#include <OS.h>
#include <CliRun.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Result {
	int status;
	std::string output;
};

Result Vantrel(const std::string& arguments)
{
	// Error output is merged, so a message is found whichever stream the CLI used.
	vantrel::testing::CommandResult run =
		vantrel::testing::RunCommand(std::string(VANTREL_CLI) + " " + arguments + " 2>&1");
	return Result{run.status, run.output};
}

std::string Write(const std::string& name, const std::string& text)
{
	// Files go into the shared temp directory. Reusing a name overwrites the earlier file, and the
	// full path is returned for the command line.
	fs::path path = fs::path(::testing::TempDir()) / name;
	std::ofstream(path) << text;
	return path.string();
}

}  // namespace

TEST(Cli, ListsModules)
{
	Result text = Vantrel("modules");
	EXPECT_EQ(text.status, 0) << text.output;
	// The spacing is part of the check: name, roles and description sit in aligned columns.
	EXPECT_NE(text.output.find("  Releaser     in-line             Converts note-ons into note-offs"), std::string::npos)
		<< text.output;
	Result json = Vantrel("modules --json");
	EXPECT_EQ(json.status, 0);
	// The JSON listing carries each module's help key.
	EXPECT_NE(json.output.find("\"help\": \"Tonvantrel/Releaser\""), std::string::npos) << json.output;
}

TEST(Cli, RunsAndSavesADiagram)
{
	std::string diagram = Write("cli-run.json",
		R"({"elements": [{"id": "r", "module": "Releaser", "label": "Off"}], "cords": []})");
	std::string saved = (fs::path(::testing::TempDir()) / "cli-saved.json").string();
	// --until-idle with --idle-ms 50 ends the run after 50 ms without activity, and --save then
	// writes the diagram.
	Result run = Vantrel("run " + diagram + " --until-idle --idle-ms 50 --save " + saved);
	EXPECT_EQ(run.status, 0) << run.output;
	std::ifstream in(saved);
	std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	// The saved file is formatted with a space after each colon, which this search depends on.
	EXPECT_NE(text.find("\"module\": \"Releaser\""), std::string::npos) << text;
}

TEST(Cli, BadInputGetsOneClearMessage)
{
	struct Case {
		std::string arguments;
		std::string expected;
	} cases[] = {
		{"run /nonexistent/diagram.json", "cannot open the diagram file"},
		{"run " + Write("cli-bad.json", "{\"elements\": [\n  {\"id\": }]}"), "cli-bad.json:2:"},
		{"run " + Write("cli-unknown.json", R"({"elements": [{"id": "x", "module": "Nope"}]})"),
			"unknown module \"Nope\""},
		{"run " + Write("cli-port.json",
			R"({"elements": [{"id": "x", "module": "Releaser"}], "cords": [["x.Out", "x"]]})"),
			"unknown port \"Out\""},
		{"run " + Write("cli-type.json",
			R"({"elements": [{"id": "x", "module": "Releaser", "state": {"k": {"float": "a"}}}]})"),
			"float value must be a number"},
	};
	for (const Case& c : cases) {
		Result result = Vantrel(c.arguments);
		EXPECT_EQ(result.status, 2) << c.arguments << "\n" << result.output;
		EXPECT_NE(result.output.find(c.expected), std::string::npos) << result.output;
		// Exactly one newline: a single message, nothing more.
		EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
	}
}

TEST(Cli, ServingOnAPortInUseIsRefused)
{
	// Another program listens on a port; a run asked to serve there must
	// not start as if it were serving.
	int other = socket(AF_INET, SOCK_STREAM, 0);
	// A zeroed address has port 0, so bind picks a free port; getsockname then reports which one.
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
	// The listening socket keeps the port taken while the CLI tries to serve on it.
	ASSERT_EQ(listen(other, 4), 0);
	socklen_t length = sizeof(address);
	getsockname(other, reinterpret_cast<sockaddr*>(&address), &length);
	// The port comes back in network byte order; ntohs turns it into the number for the command
	// line.
	std::string port = std::to_string(ntohs(address.sin_port));
	std::string diagram = Write("cli-serve.json", R"({"elements": [{"id": "r", "module": "Releaser"}]})");
	// --for 10 sets how long the run would last if it started anyway.
	Result run = Vantrel("run " + diagram + " --for 10 --serve 127.0.0.1:" + port);
	// Closed only after the CLI has returned, so the port is in use for the whole run.
	close(other);
	EXPECT_EQ(run.status, 2) << run.output;
	EXPECT_NE(run.output.find("port " + port + " is in use"), std::string::npos) << run.output;
	EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
}

// Mistakes that used to load with status 0 and the setting ignored.
TEST(Cli, MistakesInStateAreErrorsNamingFileElementKeyAndWhatIsExpected)
{
	struct Case {
		std::string diagram;
		std::string expected;
	} cases[] = {
		{R"({"elements": [{"id": "c", "module": "Laneset", "state": {"chanel": 9}}]})",
			"element 'c': state key \"chanel\" is not a setting of Laneset (did you mean \"channel\"?)"},
		{R"({"elements": [{"id": "c", "module": "Laneset", "state": {"channel": "10"}}]})",
			"element 'c': state key \"channel\" must be a whole number from 0 to 15, not a string"},
		// Wrapped by the module before; now reported.
		{R"({"elements": [{"id": "c", "module": "Laneset", "state": {"channel": -5}}]})",
			"element 'c': state key \"channel\" must be a whole number from 0 to 15 (not -5)"},
		{R"({"elements": [{"id": "k", "module": "Kindtag", "state": {"mark": "4"}}]})",
			"element 'k': state key \"mark\" must be"},
		{R"({"elements": [{"id": "k", "module": "Kindtag", "state": {"evtypes": [true, true, true, true,
			true, true, true, true, true]}}]})",
			"element 'k': state key \"evtypes\" must be a list of up to 8 values"},
		{R"({"elements": [{"id": "k", "module": "Kindtag", "state": {"mark": [1, 2]}}]})",
			"element 'k': state key \"mark\" must be"},
		{R"({"elements": [{"id": "r", "module": "Releaser", "state": {"x": 1}}]})",
			"state key \"x\" is not a setting of Releaser; it has no settings"},
		{R"({"elements": [{"id": "c", "module": "Laneset"}], "cord": []})",
			"unknown key \"cord\" (did you mean \"cords\"?)"},
		{R"({"elements": [{"id": "c", "module": "Laneset", "sate": {}}]})",
			"element 'c': unknown key \"sate\" (did you mean \"state\"?)"},
	};
	for (const Case& c : cases) {
		std::string file = Write("checked.json", c.diagram);
		// --for 0 asks for no running time, so only loading the file is exercised.
		Result result = Vantrel("run " + file + " --for 0");
		EXPECT_EQ(result.status, 2) << c.diagram << "\n" << result.output;
		// Each message must contain the file's path followed by ": ".
		EXPECT_NE(result.output.find(file + ": "), std::string::npos) << result.output;
		EXPECT_NE(result.output.find(c.expected), std::string::npos) << c.diagram << "\n" << result.output;
		EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
	}
}

TEST(Cli, OptionsAreCheckedWithOneLine)
{
	std::string diagram = Write("cli-options.json", R"({"elements": [{"id": "r", "module": "Releaser"}]})");
	struct Case {
		std::string arguments;
		std::string expected;
	} cases[] = {
		{"run " + diagram + " --for abc", "--for abc: expected a number of seconds, or inf"},
		{"run " + diagram + " --for -1", "--for -1: expected a number of seconds, or inf"},
		{"run " + diagram + " --for 1e999", "--for 1e999: expected a number of seconds, or inf"},
		{"run " + diagram + " --idle-ms -5", "--idle-ms -5: expected a number of milliseconds above 0"},
		{"run " + diagram + " --idle-ms 0", "--idle-ms 0: expected a number of milliseconds above 0"},
		{"run " + diagram + " --serve 70000", "the port must be a number from 0 to 65535"},
		{"--modules /nonexistent modules", "module folder /nonexistent does not exist"},
		{"run " + diagram + " --modules /nonexistent", "module folder /nonexistent does not exist"},
		{"modules Nope", "no module \"Nope\""},
		{"modules Releasr", "did you mean Releaser?"},
		{"run " + diagram + " --no-such-option", "--no-such-option"},
	};
	// Bad values, missing module folders and unknown module names each give status 2 and one line.
	// 1e999 reads as infinity but is still refused, since only the word inf is accepted.
	for (const Case& c : cases) {
		Result result = Vantrel(c.arguments);
		EXPECT_EQ(result.status, 2) << c.arguments << "\n" << result.output;
		EXPECT_NE(result.output.find(c.expected), std::string::npos) << c.arguments << "\n" << result.output;
		EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
	}
}

TEST(Cli, GlobalOptionsMayFollowTheCommandAndVersionIsKnown)
{
	std::string diagram = Write("cli-global.json", R"({"elements": [{"id": "r", "module": "Releaser"}]})");
	// Two parent_path calls: a binary at /build/bin/vantrel gives /build/modules.
	std::string modules = fs::path(VANTREL_CLI).parent_path().parent_path() / "modules";
	// --modules and --joysticks come after the command and its file and must still be accepted.
	Result run = Vantrel("run " + diagram + " --idle-ms 20 --modules " + modules + " --joysticks /tmp");
	EXPECT_EQ(run.status, 0) << run.output;
	Result list = Vantrel("modules --modules " + modules);
	EXPECT_EQ(list.status, 0) << list.output;
	EXPECT_NE(list.output.find("Releaser"), std::string::npos) << list.output;
	Result version = Vantrel("--version");
	EXPECT_EQ(version.status, 0);
	// rfind at position 0 matches only at the start, so the output must begin with "vantrel ".
	EXPECT_EQ(version.output.rfind("vantrel ", 0), 0u) << version.output;
}

// One module in full: what it does, its ports in words, its settings with
// defaults and ranges, its panel controls by the names actions use.
TEST(Cli, TellsAllAboutOneModule)
{
	Result text = Vantrel("modules Laneset");
	EXPECT_EQ(text.status, 0) << text.output;
	// Each string must appear somewhere in the text description of Laneset.
	for (const char* expected : {"Laneset: Moves every channel message", "(unnamed: the element id alone)  in-line",
			 "takes items of any type", "\"channel\"  int32", "A whole number from 0 to 15; default 0",
			 "\"1\" to \"16\"  radio button"})
		EXPECT_NE(text.output.find(expected), std::string::npos) << expected << "\n" << text.output;
	Result json = Vantrel("modules Laneset --json");
	EXPECT_EQ(json.status, 0) << json.output;
	nlohmann::json parsed = nlohmann::json::parse(json.output);
	// The JSON form must list channel second among the settings, with the same maximum of 15 that
	// the text gives.
	EXPECT_EQ(parsed["settings"][1]["key"], "channel");
	EXPECT_EQ(parsed["settings"][1]["max"], 15);
	EXPECT_EQ(parsed["ports"][0]["role"], "in-line");
	Result list = Vantrel("modules");
	// A module with several roles lists them separated by commas.
	EXPECT_NE(list.output.find("  Splitter     in-line, source     Splits"), std::string::npos) << list.output;
}

// --for inf runs past the idle period until interrupted.
TEST(Cli, ForInfRunsUntilInterrupted)
{
	std::string diagram = Write("cli-inf.json", R"({"elements": [{"id": "r", "module": "Releaser"}]})");
	// fork and exec let the test poll the child and send it SIGINT itself.
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		execl(VANTREL_CLI, VANTREL_CLI, "run", diagram.c_str(), "--for", "inf", "--idle-ms", "10", nullptr);
		// Reached only if execl fails; 127 is the conventional status for a command that could not
		// be run.
		_exit(127);
	}
	// Far past the idle period it still runs.
	int status = 0;
	// system_time counts microseconds, so 500000 is half a second, fifty times the 10 ms idle
	// period.
	bigtime_t until = system_time() + 500000;
	pid_t done = 0;
	// WNOHANG makes waitpid return 0 while the child still runs; the loop polls every 10 ms.
	while (system_time() < until && (done = waitpid(child, &status, WNOHANG)) == 0)
		snooze(10000);
	EXPECT_EQ(done, 0) << "vantrel stopped on its own";
	// After SIGINT the child has five seconds to exit, and it must exit with status 0.
	kill(child, SIGINT);
	until = system_time() + 5000000;
	while (system_time() < until && (done = waitpid(child, &status, WNOHANG)) == 0)
		snooze(10000);
	ASSERT_EQ(done, child);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Cli, StdoutFromSaysWhatItPrints)
{
	// One parser feeds two loggers through the same output port, so both should log the same
	// events.
	std::string diagram = Write("cli-taps.json", R"({"elements": [
		{"id": "parse", "module": "Rawparse"}, {"id": "a", "module": "Eventlog"}, {"id": "b", "module": "Eventlog"}],
		"cords": [["parse.MIDI Output", "a.Input"], ["parse.MIDI Output", "b.Input"]]})");
	// A port that gives no text is refused, naming what it gives.
	Result midi = Vantrel("run " + diagram + " --stdout-from 'parse.MIDI Output' < /dev/null");
	// The refusal names the formats the port gives instead of text.
	EXPECT_EQ(midi.status, 2) << midi.output;
	EXPECT_NE(midi.output.find("--stdout-from parse.MIDI Output: the port gives MTIM, MIDI, MSYX, no text"),
		std::string::npos) << midi.output;
	// With several taps every line says where it came from.
	Result two = Vantrel("run " + diagram + " --stdin-to 'parse.Data Input' --stdout-from a.Output "
		"--stdout-from b.Output --idle-ms 100 < " + std::string(VANTREL_SOURCE_DIR) + "/examples/tune.raw");
	EXPECT_EQ(two.status, 0) << two.output;
	std::istringstream lines(two.output);
	std::string line;
	int a = 0, b = 0;
	while (std::getline(lines, line)) {
		// rfind(prefix, 0) matches only at the start, so each line is counted by its own prefix.
		a += line.rfind("a.Output: ", 0) == 0;
		b += line.rfind("b.Output: ", 0) == 0;
		EXPECT_TRUE(line.rfind("a.Output: ", 0) == 0 || line.rfind("b.Output: ", 0) == 0) << line;
	}
	// More than 10 lines must come from a, and b must match that count, since both receive every
	// event from parse.
	EXPECT_GT(a, 10);
	EXPECT_EQ(a, b);
}

// Diagrams and element state that once crashed the loader or changed on
// save: each is refused with one message, or comes back exactly.

#include <vantrel/State.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>

namespace fs = std::filesystem;
using vantrel::Json;

namespace {

// Holds what a run reports: its exit status and all it wrote to standard error, which the cases
// search and count lines in.
struct Result {
	int status;  // exit status; -1 for a signal
	std::string errors;
};

std::string Temp(const std::string& name)
{
	return (fs::path(::testing::TempDir()) / name).string();
}

std::string Write(const std::string& name, const std::string& text)
{
	std::string path = Temp(name);
	// The temporary stream is closed at the end of this statement, so the file is complete before
	// its path is handed to a run.
	std::ofstream(path) << text;
	return path;
}

std::string Slurp(const std::string& path)
{
	std::ifstream in(path);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

Result Vantrel(const std::string& modules, const std::string& arguments)
{
	std::string errors = Temp("loader-errors.txt");
	// Standard output is thrown away; standard error goes to one file shared by every call and
	// truncated by each, so it holds only this run's messages. The quotes keep a temporary
	// directory with spaces in it whole.
	std::string command = std::string(VANTREL_CLI) + " --modules " + modules + " " + arguments
		+ " > /dev/null 2> '" + errors + "'";
	int status = std::system(command.c_str());
	// A run killed by a signal gives -1, which no case expects, so a crash fails the status check
	// instead of passing as a refusal.
	return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(errors)};
}

std::string Element(const std::string& module, const std::string& state)
{
	// The state is pasted in as raw JSON text, not quoted: Element("Readin", "{}") gives a diagram
	// with one element "e" whose state is {}.
	return R"({"elements": [{"id": "e", "module": ")" + module + R"(", "state": )" + state + "}]}";
}

// A state holding messages nested `levels` deep under the key "m".
std::string Nested(int levels)
{
	std::string state = R"({"leaf": 1})";
	for (int i = 0; i < levels; i++)
		state = R"({"m": {"message": {"what": "NEST", "fields": )" + state + "}}}";
	return state;
}

}  // namespace

TEST(Loader, InputsThatOnceCrashedAreRefusedWithOneMessage)
{
	struct Case {
		std::string name;
		std::string diagram;
		std::string expected;
	} cases[] = {
		{"overflow.json", R"({"elements": [], "cords": [], "zoom": 1e999})", "number overflow"},
		{"deep.json", std::string(500000, '['), "JSON nested more than 512 levels deep"},
		// A string without its zero byte, read by the file reader's SetState.
		{"cstr.json", Element("Readin", R"({"directory": {"data": "41", "type": "CSTR"}})"),
			"element 'e': state key \"directory\": the bytes are no valid 'CSTR' value"},
		{"messages.json", Element("Readin", Nested(10000)), "JSON nested more than 512"},
		{"messages65.json", Element("Readin", Nested(65)), "messages nested more than 64 deep"},
		{"float.json", Element("Readin", R"({"gain": {"float": 1e39}})"),
			"state key \"gain\": float value 1e+39 is beyond the range of a float"},
		{"message-bytes.json", Element("Readin", R"({"m": {"data": "00010203", "type": "MSGG"}})"),
			"state key \"m\": the bytes are no valid 'MSGG' value"},
		{"ref-bytes.json", Element("Readin", R"({"r": {"data": "00", "type": "RREF"}})"),
			"state key \"r\": the bytes are no valid 'RREF' value"},
		{"zero.json", Element("Readin", R"({"s": "a\u0000b"})"), "a string cannot hold a zero byte"},
	};
	for (const Case& c : cases) {
		std::string path = Write(c.name, c.diagram);
		// With --for 0 the run ends at once, so any refusal comes from loading the diagram.
		Result result = Vantrel(VANTREL_MODULE_DIR, "run " + path + " --for 0");
		EXPECT_EQ(result.status, 2) << c.name << "\n" << result.errors;
		EXPECT_NE(result.errors.find(path), std::string::npos) << result.errors;
		EXPECT_NE(result.errors.find(c.expected), std::string::npos) << c.name << ": " << result.errors;
		// Exactly one newline means exactly one message.
		EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
	}
}

TEST(Loader, StateThatOnceChangedOnSaveComesBackExactly)
{
	// The probe keeps its state message as it is given and saves it back.
	Json state = Json::parse(R"({
		"odd what": {"message": {"what": 16909060, "fields": {"x": 1}}},
		"blank what": {"message": {"what": 0, "fields": {}}},
		"infinite": {"float": ["inf", "-inf", -0.0, 1e38]},
		"nan": {"double": "nan"},
		"tiny": {"double": 5e-324},
		"not text": {"data": "ff00", "type": "CSTR"},
		"unknown dir": {"data": "010000000000000002000000000000000000000000000000", "type": "RREF"},
		"code": {"data": "01", "type": 1},
		"frame": {"rect": [0.1, "inf", 3, 4]}
	})");
	Json deepest = Json::parse(Nested(64));
	// The value under "m" holds the 64 messages, the deepest that is accepted, one fewer than the
	// case refused above.
	state["deep"] = deepest["m"];
	std::string path = Write("odd-state.json", Element("Probe", state.dump()));
	std::string saved = Temp("odd-state-saved.json");
	// The test module directory is where the Probe module is loaded from.
	Result run = Vantrel(VANTREL_TEST_MODULES, "run " + path + " --for 0 --save " + saved);
	ASSERT_EQ(run.status, 0) << run.errors;
	Json back = Json::parse(Slurp(saved));
	EXPECT_EQ(back["elements"][0]["state"], state) << back["elements"][0]["state"].dump(1);

	// And what was saved loads again.
	std::string twice = Temp("odd-state-twice.json");
	Result again = Vantrel(VANTREL_TEST_MODULES, "run " + saved + " --for 0 --save " + twice);
	ASSERT_EQ(again.status, 0) << again.errors;
	// A second load and save must give the first saved file unchanged.
	EXPECT_EQ(Json::parse(Slurp(twice)), back);
}

// Timed actions in diagram files and through the C++ API, and the CLI
// running them and saving what the panels changed.

#include <CliRun.h>
#include <VantrelTest.h>

#include <vantrel/Actions.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

struct Result {
	int status;
	std::string output;
};

// Runs the CLI with the arguments; collects standard output and error.
Result RunCli(const std::string& arguments)
{
	// Appending 2>&1 merges error output into output, so the checks see messages from either
	// stream.
	vantrel::testing::CommandResult run =
		vantrel::testing::RunCommand(std::string(VANTREL_CLI) + " " + arguments + " 2>&1");
	return Result{run.status, run.output};
}

// Gives each test its own directory under the framework's temp directory, removed when the object
// goes out of scope.
class TempDir {
public:
	TempDir()
	{
		std::string pattern = ::testing::TempDir() + "actions-test-XXXXXX";
		// mkdtemp overwrites the trailing X's in place, which needs the writable buffer that
		// data() gives.
		fPath = mkdtemp(pattern.data());
	}
	~TempDir() { std::system(("rm -rf '" + fPath + "'").c_str()); }
	std::string Write(const std::string& name, const std::string& text) const
	{
		std::string path = fPath + "/" + name;
		// The temporary stream is flushed and closed at the end of the statement, so the file is
		// complete before the path is returned.
		std::ofstream(path) << text;
		return path;
	}
	std::string Path(const std::string& name) const { return fPath + "/" + name; }

private:
	std::string fPath;
};

Json ReadJson(const std::string& path)
{
	std::ifstream in(path);
	std::stringstream text;
	// The whole file is read into a string before it is parsed.
	text << in.rdbuf();
	return Json::parse(text.str());
}

// Both elements start with panels open and are joined by a cord. The actions are not in time
// order, so the run has to sort them: the close at 0.05 is listed first but runs last, and the
// click with no "at" runs at 0.
const char* kDiagram = R"({
  "elements": [
    {"id": "kind", "module": "Kindtag", "panel": true},
    {"id": "chan", "module": "Laneset", "panel": true, "state": {"channel": 2}}
  ],
  "cords": [{"from": "kind", "to": "chan"}],
  "actions": [
    {"at": 0.05, "element": "kind", "close": true},
    {"element": "chan", "click": "10"},
    {"at": 0.01, "element": "kind", "choose": "Mark 2", "menu": "Mark 1"},
    {"at": 0.01, "element": "kind", "click": "System"},
    {"at": 0.02, "element": "chan", "post": "RBTN", "fields": {"chan": 11}}
  ]
})";

}  // namespace

// Runs the diagram to the end and checks the saved file: kind's menu choice and its clicked box,
// and chan's channel set by the later message.
TEST(ActionsCli, RunsTheActionsInTimeOrderAndSavesTheResult)
{
	TempDir dir;
	std::string diagram = dir.Write("d.json", kDiagram);
	// --save writes the diagram back with each element's state as it stands after the actions.
	Result run = RunCli("run " + diagram + " --save " + dir.Path("saved.json"));
	ASSERT_EQ(run.status, 0) << run.output;
	Json saved = ReadJson(dir.Path("saved.json"));
	const Json& kind = saved["elements"][0];
	const Json& chan = saved["elements"][1];
	// Mark 2 was chosen from the menu at 0.01, replacing Mark 1.
	EXPECT_EQ(kind["state"]["mark"], 2);
	// The click on "System" at 0.01 is expected to set entry 7 of evtypes.
	EXPECT_EQ(kind["state"]["evtypes"][7], true);
	EXPECT_FALSE(kind.contains("panel"));  // the user closed it
	EXPECT_EQ(chan["panel"], true);
	// The click at 0 came first, the posted message later.
	EXPECT_EQ(chan["state"]["channel"], 11);
	EXPECT_TRUE(chan["state"].contains("window"));
	EXPECT_EQ(saved["actions"].size(), 5u);  // kept for the next run
}

// Each case is a whole diagram with one bad actions list. Each must fail with status 2, name the
// file and print exactly one line.
TEST(ActionsCli, ActionErrorsNameTheFileTheActionAndTheCause)
{
	TempDir dir;
	struct Case {
		const char* actions;
		const char* expected;
	} cases[] = {
		{R"([{"element": "chan", "press": "OK"}])", "action 0: no action in the entry"},
		{R"([{"element": "none", "click": "OK"}])", "action 0: unknown element 'none'"},
		{R"([{"element": "chan", "drag": "x"}])", "\"to\" must be a whole number"},
		{R"([{"element": "chan", "click": "1", "close": true}])", "one action per entry"},
		{R"([{"element": "chan", "click": "1", "twice": true}])", "unknown key \"twice\""},
		{R"([{"element": "chan", "post": "LONGER"}])", "four characters"},
		// A time no wait can reach without overflowing.
		{R"([{"at": 1e19, "element": "chan", "click": "1"}])", "action 0: at: must be a number of seconds"},
		{R"([{"element": "chan", "click": "17"}])",
			"element 'chan': cannot click \"17\": no control \"17\"; the panel's controls: \"1\", \"2\","},
		{R"([{"element": "mark", "choose": "Mark 9"}])",
			"element 'mark': cannot choose \"Mark 9\": no menu item \"Mark 9\"; the panel's menu items: \"Mark 1\","},
		{R"([{"element": "chan", "drag": "Velocity", "to": 3}])", "no slider \"Velocity\"; the panel has no sliders"},
		{R"([{"element": "kind", "click": "System"}])", "panel is not open"},
		{R"([{"element": "chan", "close": true}, {"at": 0.01, "element": "chan", "click": "2"}])",
			"panel is not open"},
	};
	// The elements are the same every round: kind has no panel, while chan and mark have one. Only
	// "actions" changes, which is why a click on kind finds no open panel.
	for (const Case& c : cases) {
		std::string text = std::string(R"({"elements": [{"id": "kind", "module": "Kindtag"},
			{"id": "chan", "module": "Laneset", "panel": true},
			{"id": "mark", "module": "Kindtag", "panel": true}], "actions": )") + c.actions + "}";
		// The same file is rewritten each round, so each run sees only its own case.
		std::string diagram = dir.Write("bad.json", text);
		Result run = RunCli("run " + diagram);
		EXPECT_EQ(run.status, 2) << c.actions << "\n" << run.output;
		EXPECT_NE(run.output.find(diagram), std::string::npos) << run.output;
		EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.actions << "\n" << run.output;
		// Exactly one newline means a single message and nothing else.
		EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
	}
}

// Releaser has no panel, so asking for one is refused at load with status 2.
TEST(ActionsCli, APanelAskedOfAModuleWithoutOneIsAnError)
{
	TempDir dir;
	std::string diagram = dir.Write("nopanel.json",
		R"({"elements": [{"id": "rel", "module": "Releaser", "panel": true}]})");
	Result run = RunCli("run " + diagram);
	EXPECT_EQ(run.status, 2) << run.output;
	EXPECT_NE(run.output.find("element 'rel': module Releaser has no panel"), std::string::npos) << run.output;
}

// RegisterAction is given a check run while parsing, a step run with the context, and "extra" as a
// key allowed beside "note", so the first entry's "extra": 1 is accepted.
TEST(Actions, MoreKindsCanBeRegistered)
{
	std::vector<std::string> seen;
	RegisterAction("note", ActionKind{
		[](const Json& entry, const std::string& where) {
			if (!entry["note"].is_string())
				throw UserError(where + ": \"note\" must be a string");
		},
		[&](ActionContext& context) { seen.push_back(context.element.Id() + ":" + context.entry["note"].get<std::string>()); },
		{"extra"}});
	Runtime runtime(TestOptions());
	DiagramPlan plan = ParseDiagram(Json::parse(R"({
		"elements": [{"id": "chan", "module": "Laneset"}],
		"actions": [{"at": 0.2, "element": "chan", "note": "b", "extra": 1},
		            {"at": 0.1, "element": "chan", "note": "a"}]
	})"), "test");
	// ParseActions calls the note check on every entry; Instantiate then creates the element that
	// the actions name.
	std::vector<TimedAction> actions = ParseActions(plan, "test");
	Instantiate(runtime, plan, "test");
	ActionSchedule schedule(runtime, actions);
	// NextIn(0) is 0.1, the earliest "at", even though that entry is listed second.
	EXPECT_DOUBLE_EQ(schedule.NextIn(0), 0.1);
	// At 0.15 only the 0.1 action is due.
	schedule.RunDue(0.15);
	EXPECT_EQ(seen, std::vector<std::string>{"chan:a"});
	schedule.RunDue(1);
	EXPECT_EQ(seen, (std::vector<std::string>{"chan:a", "chan:b"}));
	EXPECT_TRUE(schedule.Done());
	DiagramPlan wrong = ParseDiagram(Json::parse(R"({
		"elements": [{"id": "chan", "module": "Laneset"}],
		"actions": [{"element": "chan", "note": 3}]
	})"), "test");
	// A number as the note fails the check, so ParseActions throws before anything runs.
	EXPECT_THROW(ParseActions(wrong, "test"), UserError);
}

// Boxes sharing a name are reached by index, a list's selection can be
// cleared, and items of menus filled as they open can be chosen.
TEST(Actions, SharedNamesClearedListsAndMenusFilledWhenOpened)
{
	Runtime runtime(TestOptions());
	Element& stepper = runtime.Open("Stepper", "step");
	// PanelDriver works on open panels, so each panel is shown first and must report 0.
	ASSERT_EQ(stepper.ShowPanel(), 0);
	// The values of a bool list the element saves, as "0110...".
	auto bits = [](Element& element, const char* key) {
		BMessage state;
		element.SaveState(&state);
		std::string bits;
		bool on;
		// Reads indices 0, 1 and so on until FindBool fails, so the string has one character per
		// saved value.
		for (int32 i = 0; state.FindBool(key, i, &on) == B_OK; i++)
			bits += on ? '1' : '0';
		return bits;
	};
	std::string set = bits(stepper, "set");
	ASSERT_EQ(set.size(), 16u);
	// Row by row, the "Step:" box and the "Set:" box: mark#4 is position 2's Set box.
	PanelDriver(stepper).Click("mark#4");
	// Position 2 is index 1 of the string. The click toggles that box, so only that character
	// flips.
	set[1] = set[1] == '1' ? '0' : '1';
	EXPECT_EQ(bits(stepper, "set"), set);
	// Position 3 becomes current, which makes index 2 the only '1'.
	PanelDriver(stepper).Click("chan#3");
	EXPECT_EQ(bits(stepper, "current"), "0010000000000000");
	// Two boxes for each of the 16 positions make 32, so #33 names none and throws UserError.
	EXPECT_THROW(PanelDriver(stepper).Click("mark#33"), UserError);

	Element& knobs = runtime.Open("Knobtag", "knobs");
	ASSERT_EQ(knobs.ShowPanel(), 0);
	// Selecting items 1 and 3 sets exactly those bits: "01010" for the first five.
	PanelDriver(knobs).Select("Controller", {1, 3});
	EXPECT_EQ(bits(knobs, "selected").substr(0, 5), "01010");
	// An empty list clears the selection, so all 128 values read '0'.
	PanelDriver(knobs).Select("Controller", {});
	EXPECT_EQ(bits(knobs, "selected"), std::string(128, '0'));

	// The link's destination menu lists the roster's consumers as it opens.
	Element& in = runtime.Open("Ingate", "in");
	ASSERT_EQ(in.ShowPanel(), 0);
	BMessage name;
	name.AddString("name", "actions test port");
	// Naming the port through SetState gives its menu item a known name to choose.
	in.SetState(&name);
	Element& link = runtime.Open("Portbind", "link");
	ASSERT_EQ(link.ShowPanel(), 0);
	// The item exists only once the menu has been filled as it opens, so Choose has to open it
	// first.
	PanelDriver(link).Choose("actions test port");
	BMessage saved;
	link.SaveState(&saved);
	EXPECT_STREQ(saved.GetString("dest", ""), "actions test port");
	runtime.Shutdown();
}

// Editing a running diagram through the web view: edits checked as the
// loader checks a diagram, with the reason on refusal; undo; saving in
// the working folder and nowhere else; file choosers answered from it;
// monitors' lines and elements' problems reaching the page.

// The HTTP library brings zlib, whose headers define ZEXPORT and Z_TEXT
// as macros; the module interface and the item types use both names.
#include <httplib.h>
#undef ZEXPORT
#undef Z_TEXT

#include <VantrelTest.h>

#include <vantrel/Actions.h>
#include <vantrel/LiveDiagram.h>
#include <vantrel/WebView.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

namespace fs = std::filesystem;

// A working folder of its own, with a file and a link leading out of it.
class Folder {
public:
	Folder()
	{
		// mkdtemp fills in the six X's in place, so the pattern has to be a writable array rather
		// than a string literal.
		char pattern[] = "/tmp/vantrel-editor-XXXXXX";
		fPath = mkdtemp(pattern);
		fs::create_directories(fPath + "/folder/songs");
		// The length is given because the bytes hold a zero, where a C-string constructor would
		// stop; the file listing later expects a size of 6.
		std::ofstream(fPath + "/folder/songs/tune.raw") << std::string("\x90\x3c\x64\x80\x3c\x00", 6);
		std::ofstream(fPath + "/secret.txt") << "outside";
		// A link inside the working folder that leads to the file outside it; saving, listing and
		// choosing must all refuse it.
		fs::create_symlink(fPath + "/secret.txt", fPath + "/folder/leak.txt");
		// A link to the temporary root, so that "up/out.json" names a place outside the folder
		// although its text stays inside.
		fs::create_symlink(fPath, fPath + "/folder/up");
	}
	// remove_all takes the whole temporary root, the outside file included, and deletes the links
	// themselves without following them.
	~Folder() { fs::remove_all(fPath); }
	// Work is the folder the web view is given; Outside is its parent, which holds secret.txt and
	// must never be written.
	std::string Work() const { return fPath + "/folder"; }
	std::string Outside() const { return fPath; }

private:
	std::string fPath;
};

// Returns the whole file as text, or an empty string when the file cannot be opened.
std::string Read(const std::string& path)
{
	std::ifstream in(path);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

// Members are built in declaration order before the constructor body runs, and destroyed in
// reverse: client, web, diagram, runtime, plan, then folder.
class EditorTest : public ::testing::Test {
protected:
	EditorTest()
	{
		// The plan starts empty, so every test adds its elements through the edit API.
		Instantiate(runtime, plan, "diagram");
		diagram = std::make_unique<LiveDiagram>(runtime, plan, "");
		WebOptions options;
		options.editable = true;
		options.folder = folder.Work();
		web = std::make_unique<WebView>(runtime, *diagram, options);
		runtime.Start();
		web->Start();
		// The client talks to the loopback port the view chose, and every request carries the
		// view's token; without it requests are refused, as EditorAccess checks.
		client = std::make_unique<httplib::Client>("127.0.0.1", web->Port());
		client->set_bearer_token_auth(web->Token());
	}
	// Serving stops before the members start to be destroyed.
	~EditorTest() override { web->Stop(); }

	// Sends an edit; returns the status and puts the answer in `answer`.
	int Edit(const Json& edit, Json* answer = nullptr)
	{
		// Returns -1 when no HTTP response came at all; the body is parsed only when an answer is
		// wanted.
		auto result = client->Post("/api/edit", edit.dump(), "application/json");
		if (!result)
			return -1;
		if (answer)
			*answer = Json::parse(result->body);
		return result->status;
	}
	Json Get(const std::string& path, int* status = nullptr)
	{
		auto result = client->Get(path.c_str());
		if (status)
			*status = result ? result->status : -1;
		// The third argument turns off exceptions, so a body that is not JSON gives a discarded
		// value; a missing response gives a null value and status -1.
		return result ? Json::parse(result->body, nullptr, false) : Json();
	}
	static Json Port(const std::string& element, const std::string& port)
	{
		// The tests pass an empty port name for the Kindtag and Laneset ends of cords.
		return Json{{"element", element}, {"port", port}};
	}
	std::string Add(const std::string& module)
	{
		Json answer;
		// Every add is placed at (10, 20); the id comes from the answer, or is empty when there is
		// none.
		EXPECT_EQ(Edit({{"op", "add"}, {"module", module}, {"position", {10, 20}}}, &answer), 200) << answer;
		return answer.value("id", "");
	}

	Folder folder;
	DiagramPlan plan;
	Runtime runtime{TestOptions()};
	std::unique_ptr<LiveDiagram> diagram;
	std::unique_ptr<WebView> web;
	std::unique_ptr<httplib::Client> client;
};

TEST_F(EditorTest, EditsAreCheckedAsTheLoaderChecksThem)
{
	std::string parse = Add("Rawparse");
	std::string kind = Add("Kindtag");
	std::string chan = Add("Laneset");
	EXPECT_EQ(parse, "rawparse1");
	// Ids are the lowercased module name plus a count per module, so a second Laneset becomes
	// laneset2.
	EXPECT_EQ(Add("Laneset"), "laneset2");

	struct Case {
		Json edit;
		int status;
		const char* reason;
	};
	// Each case pairs an edit with its status and a piece of the error text: 409 for edits refused
	// by the loader's checks, 400 for an unknown op.
	const Case cases[] = {
		{{{"op", "add"}, {"module", "Lanest"}}, 409, "did you mean Laneset"},
		{{{"op", "connect"}, {"from", Port(kind, "")}, {"to", Port(parse, "MIDI Output")}}, 409,
			"must end on an in-line port"},
		{{{"op", "connect"}, {"from", Port(kind, "")}, {"to", Port(chan, "Nope")}}, 409, "unknown port \"Nope\""},
		{{{"op", "connect"}, {"from", Port("ghost", "")}, {"to", Port(chan, "")}}, 409, "no element 'ghost'"},
		{{{"op", "settings"}, {"id", chan}, {"state", {{"channel", 16}}}}, 409,
			"\"channel\" must be a whole number from 0 to 15 (not 16)"},
		{{{"op", "settings"}, {"id", chan}, {"state", {{"chanel", 3}}}}, 409, "did you mean \"channel\""},
		{{{"op", "remove"}, {"id", "ghost"}}, 409, "no element 'ghost'"},
		{{{"op", "fly"}}, 400, "unknown edit"},
		{{{"op", "move"}, {"positions", {{chan, {1, 2, 3}}}}}, 409, "must be [x, y]"},
	};
	// The reason only has to appear somewhere in the error, so the wording around it may change.
	for (const Case& c : cases) {
		Json answer;
		EXPECT_EQ(Edit(c.edit, &answer), c.status) << c.edit;
		EXPECT_NE(answer.value("error", "").find(c.reason), std::string::npos) << answer << " for " << c.edit;
	}

	// A chain, and the cord that would close a loop of in-line ports.
	EXPECT_EQ(Edit({{"op", "connect"}, {"from", Port(parse, "MIDI Output")}, {"to", Port(kind, "")}}), 200);
	// With the previous cord this makes the chain rawparse1, then kindtag1, then laneset1.
	EXPECT_EQ(Edit({{"op", "connect"}, {"from", Port(kind, "")}, {"to", Port(chan, "")}}), 200);
	Json answer;
	// laneset1 back to kindtag1 would make kindtag1, laneset1, kindtag1 a loop of in-line ports.
	EXPECT_EQ(Edit({{"op", "connect"}, {"from", Port(chan, "")}, {"to", Port(kind, "")}}, &answer), 409);
	EXPECT_NE(answer["error"].get<std::string>().find("closes a loop"), std::string::npos) << answer;
	// Adding a cord that already exists is refused as well, with its own reason.
	EXPECT_EQ(Edit({{"op", "connect"}, {"from", Port(kind, "")}, {"to", Port(chan, "")}}, &answer), 409);
	EXPECT_NE(answer["error"].get<std::string>().find("is there already"), std::string::npos) << answer;

	// Settings are given to the running element: the chain moves notes to channel 10.
	EXPECT_EQ(Edit({{"op", "settings"}, {"id", chan}, {"state", {{"channel", 9}}}}, &answer), 200) << answer;
	ItemList notes;
	notes.Midi({Ev(0x90, 60, 100)});
	// Opened straight on the runtime, not through an edit, so the plan never learns of it.
	Element* log = &runtime.Open("Eventlog", "log");
	runtime.Connect(*runtime.Find(chan), "", *log, "Input");
	log->StartSources();
	// The notes enter at kindtag1 and reach the log through laneset1, whose channel setting is now
	// 9.
	ASSERT_EQ(runtime.Find(kind)->Inject("", notes), 0);
	Delivery line;
	ASSERT_TRUE(log->Pull("Output", &line, kDeadline));
	std::string text;
	for (const ItemCopy& item : line)
		text += item.text();
	// The setting counts channels from 0, as the range 0 to 15 shows, so 9 appears as channel 10
	// in the log line.
	EXPECT_NE(text.find(": 10  [Note On]"), std::string::npos) << text;

	Json shown = Get("/api/diagram");
	// The four are rawparse1, kindtag1, laneset1 and laneset2; the Eventlog is not counted.
	EXPECT_EQ(shown["elements"].size(), 4u);  // the one opened behind the editor's back is not in the plan
	EXPECT_EQ(shown["cords"].size(), 2u);
	EXPECT_EQ(shown["elements"][0]["position"], Json::array({10.0, 20.0}));
}

TEST_F(EditorTest, UndoTakesBackEveryKindOfEdit)
{
	std::string chan = Add("Laneset");
	std::string kind = Add("Kindtag");
	Json before = diagram->Save();
	ASSERT_EQ(Edit({{"op", "connect"}, {"from", Port(kind, "")}, {"to", Port(chan, "")}}), 200);
	ASSERT_EQ(Edit({{"op", "label"}, {"id", chan}, {"label", "Drums"}}), 200);
	ASSERT_EQ(Edit({{"op", "settings"}, {"id", chan}, {"state", {{"channel", 9}}}}), 200);
	ASSERT_EQ(Edit({{"op", "move"}, {"positions", {{chan, {300, 40}}}}}), 200);
	ASSERT_EQ(Edit({{"op", "remove"}, {"id", kind}}), 200);
	// Removing kindtag1 also took away its cord.
	EXPECT_EQ(diagram->Plan().cords.size(), 0u);

	Json answer;
	std::vector<std::string> undone;
	// Undoes until refused; the last answer then holds the refusal's error.
	while (Edit({{"op", "undo"}}, &answer) == 200)
		undone.push_back(answer["undone"]);
	EXPECT_EQ(answer.value("error", ""), "there is nothing to undo");
	// Seven steps: the two adds, connect, label, settings, move and remove, undone newest first,
	// so index 0 is the remove and index 6 the first add.
	ASSERT_EQ(undone.size(), 7u);
	EXPECT_EQ(undone[0], "remove element '" + kind + "'");
	EXPECT_EQ(undone[2], "settings of '" + chan + "'");
	EXPECT_EQ(undone[6], "add element '" + chan + "'");
	// Undoing both adds closes their elements in the runtime too.
	EXPECT_EQ(runtime.Ids().size(), 0u);
	EXPECT_EQ(diagram->Save()["elements"].size(), 0u);

	// Undoing step by step passes through the diagram as it was.
	std::string again = Add("Laneset");
	ASSERT_EQ(Edit({{"op", "settings"}, {"id", again}, {"state", {{"channel", 5}}}}), 200);
	ASSERT_EQ(Edit({{"op", "undo"}}), 200);
	// Undoing the settings restores channel 0, the value the element had after its add.
	EXPECT_EQ(diagram->Settings(again)["channel"], 0);
	ASSERT_EQ(Edit({{"op", "remove"}, {"id", again}}), 200);
	ASSERT_EQ(Edit({{"op", "undo"}}), 200);
	// Undoing a remove brings the element back under the same id.
	EXPECT_NE(runtime.Find(again), nullptr);
	(void)before;
}

TEST_F(EditorTest, SavesInTheWorkingFolderOnly)
{
	std::string chan = Add("Laneset");
	ASSERT_EQ(Edit({{"op", "settings"}, {"id", chan}, {"state", {{"channel", 4}}}}), 200);
	Json answer;
	// A save with no name is refused until a file has been chosen by an earlier save.
	EXPECT_EQ(Edit({{"op", "save"}}, &answer), 409);
	EXPECT_NE(answer["error"].get<std::string>().find("no file yet"), std::string::npos);

	// Four ways out: a parent step, an absolute path, a path through the up link, and writing over
	// the leak.txt link.
	for (const std::string& name : {std::string("../out.json"), folder.Outside() + "/out.json",
			 std::string("up/out.json"), std::string("leak.txt")}) {
		EXPECT_EQ(Edit({{"op", "save"}, {"name", name}}, &answer), 403) << name;
		EXPECT_NE(answer["error"].get<std::string>().find("outside the working folder"), std::string::npos) << answer;
	}
	// The outside file is unchanged, so the save to leak.txt did not write through the link.
	EXPECT_EQ(Read(folder.Outside() + "/secret.txt"), "outside");
	EXPECT_FALSE(fs::exists(folder.Outside() + "/out.json"));
	// A name inside the folder that is a directory is refused with 409, not 403.
	EXPECT_EQ(Edit({{"op", "save"}, {"name", "songs"}}, &answer), 409);

	EXPECT_EQ(Edit({{"op", "save"}, {"name", "songs/mine.json"}}, &answer), 200) << answer;
	// The answer gives the name relative to the working folder.
	EXPECT_EQ(answer["file"], "songs/mine.json");
	Json saved = Json::parse(Read(folder.Work() + "/songs/mine.json"));
	EXPECT_EQ(saved["elements"][0]["state"]["channel"], 4);
	EXPECT_EQ(saved["elements"][0]["position"], Json::array({10, 20}));
	// A save clears the modified flag; the label edit below sets it again.
	EXPECT_FALSE(Get("/api/diagram")["modified"].get<bool>());

	// The saved file loads as it was saved.
	Runtime again(TestOptions());
	DiagramPlan replan = ParseDiagram(saved, "mine.json");
	Instantiate(again, replan, "mine.json");
	// Saving the reloaded plan gives back exactly the JSON that was written.
	EXPECT_EQ(SaveDiagram(again, replan), saved);

	// Later saves go to the same file; the download is the same text.
	ASSERT_EQ(Edit({{"op", "label"}, {"id", chan}, {"label", "Bass"}}), 200);
	EXPECT_TRUE(Get("/api/diagram")["modified"].get<bool>());
	// With no name, the save goes to the file of the last save.
	ASSERT_EQ(Edit({{"op", "save"}}), 200);
	auto download = client->Get("/api/download");
	ASSERT_TRUE(download);
	// The download is named by the saved file's base name only.
	EXPECT_EQ(download->get_header_value("Content-Disposition"), "attachment; filename=\"mine.json\"");
	EXPECT_EQ(download->body, Read(folder.Work() + "/songs/mine.json"));
	EXPECT_EQ(Json::parse(download->body)["elements"][0]["label"], "Bass");
}

TEST_F(EditorTest, FilesAreListedAndChosenInTheWorkingFolderOnly)
{
	int status = 0;
	Json top = Get("/api/files", &status);
	ASSERT_EQ(status, 200) << top;
	std::vector<std::string> names;
	for (const Json& entry : top["entries"])
		names.push_back(entry["name"]);
	// The links that lead out are not offered.
	EXPECT_EQ(names, std::vector<std::string>{"songs"});
	Json songs = Get("/api/files?dir=songs", &status);
	EXPECT_EQ(songs["entries"][0]["name"], "tune.raw");
	EXPECT_EQ(songs["entries"][0]["size"], 6);
	// The parent of songs is the empty string, the working folder itself.
	EXPECT_EQ(songs["parent"], "");
	for (const std::string& dir : {std::string(".."), std::string("up"), folder.Outside(), std::string("/")}) {
		// The names are encoded because they can contain slashes.
		Get("/api/files?dir=" + httplib::detail::encode_query_param(dir), &status);
		EXPECT_EQ(status, 403) << dir;
	}

	// The file reader's "Select..." opens its chooser; the page answers it.
	std::string read = Add("Readin");
	ASSERT_EQ(client->Post(("/api/panel/" + read + "/open").c_str(), "{}", "application/json")->status, 200);
	auto panel = [&] { return Get("/api/panel/" + read); };
	auto chosen = [&](const std::string& path) {
		return client->Post(("/api/panel/" + read + "/choose").c_str(), Json{{"path", path}}.dump(), "application/json");
	};
	// A choice is refused with 409 while no chooser is open.
	EXPECT_EQ(chosen("songs/tune.raw")->status, 409);  // no chooser is open yet
	// The button is clicked on the element's panel directly; the chooser then shows up in the
	// panel's JSON, which WaitFor polls.
	PanelDriver(*runtime.Find(read)).Click("Select...");
	ASSERT_TRUE(WaitFor([&] { return panel().contains("choosers"); }));
	EXPECT_EQ(panel()["choosers"][0]["mode"], "open");
	for (const std::string& path : {std::string("../secret.txt"), std::string("leak.txt"), folder.Outside() + "/secret.txt"})
		EXPECT_EQ(chosen(path)->status, 403) << path;
	EXPECT_EQ(chosen("songs/tune.raw")->status, 200);
	// An accepted choice closes the chooser.
	EXPECT_FALSE(panel().contains("choosers"));
	// The stored setting is the absolute path inside the working folder.
	EXPECT_EQ(diagram->Settings(read)["file"], folder.Work() + "/songs/tune.raw");

	// Typing a path into the panel's file field is held to the folder too.
	std::string field;
	auto input = [&](const std::string& text) {
		Json request{{"action", "type"}, {"view", field}, {"text", text + "\n"}};
		return client->Post(("/api/panel/" + read + "/input").c_str(), request.dump(), "application/json")->status;
	};
	// Walks the view tree depth first and keeps the path of the view named "file name";
	// std::function lets the lambda call itself.
	std::function<void(const Json&)> find = [&](const Json& view) {
		if (view.value("name", "") == "file name")
			field = view["path"];
		for (const Json& child : view.value("children", Json::array()))
			find(child);
	};
	find(panel()["views"]);
	ASSERT_FALSE(field.empty());
	EXPECT_EQ(input(folder.Outside() + "/secret.txt"), 403);
	EXPECT_EQ(input("songs/tune.raw"), 200);

	// And so are path settings.
	Json answer;
	// A path setting that leaves the folder is refused with 403, like a save there.
	EXPECT_EQ(Edit({{"op", "settings"}, {"id", read}, {"state", {{"file", "../secret.txt"}}}}, &answer), 403);
	EXPECT_NE(answer["error"].get<std::string>().find("outside the working folder"), std::string::npos);
}

TEST_F(EditorTest, MonitorLinesAndProblemsReachThePage)
{
	std::string log = Add("Eventlog");
	std::string read = Add("Readin");
	Json shown = Get("/api/diagram");
	// The Eventlog is marked as a monitor and the Readin is not.
	EXPECT_TRUE(shown["elements"][0].value("monitor", false));
	EXPECT_FALSE(shown["elements"][1].value("monitor", false));

	ItemList notes;
	notes.Midi({Ev(0x90, 60, 100), Ev(0x80, 60, 0)});
	ASSERT_EQ(runtime.Find(log)->Inject("Input", notes), 0);

	httplib::Client events("127.0.0.1", web->Port());
	events.set_bearer_token_auth(web->Token());
	std::string stream;
	bool sawLines = false, sawProblem = false;
	// Each chunk of the event stream is appended; returning false ends the request once both kinds
	// of event were seen, which lets the join return.
	std::thread reader([&] {
		events.Get("/api/events", [&](const char* data, size_t length) {
			stream.append(data, length);
			sawLines = stream.find("event: lines") != std::string::npos && stream.find("Note On") != std::string::npos;
			sawProblem = stream.find("event: notes") != std::string::npos
				&& stream.find("cannot read") != std::string::npos;
			return !(sawLines && sawProblem);
		});
	});
	// A file that is not there: the reader reports it beside the element.
	diagram->SetSettings(read, Json{{"file", "songs/none.raw"}});
	reader.join();
	EXPECT_TRUE(sawLines) << stream;
	EXPECT_TRUE(sawProblem) << stream;
}

// A command pipe added in the editor runs what was typed on the page, and
// nothing a request from elsewhere sends.
TEST_F(EditorTest, ACommandPipeRunsOnlyWhatThePageTyped)
{
	std::string pipe = Add("Shellbridge");
	std::string marker = folder.Outside() + "/ran";
	// A request carrying the token but a foreign Origin header must be refused.
	httplib::Headers foreign{{"Origin", "http://attacker.example"}};
	Json command{{"op", "settings"}, {"id", pipe}, {"state", {{"command", "touch " + marker}, {"running", ""}}}};
	auto refused = client->Post("/api/edit", foreign, command.dump(), "application/json");
	ASSERT_TRUE(refused);
	EXPECT_EQ(refused->status, 403);
	httplib::Client stranger("127.0.0.1", web->Port());
	// A client without the token is refused too.
	EXPECT_EQ(stranger.Post("/api/edit", command.dump(), "application/json")->status, 403);

	Element& element = *runtime.Find(pipe);
	// A short pull with no buffer, after which the element's output is recorded.
	element.Pull("Output", nullptr, 1000);  // records from here on
	ASSERT_EQ(client->Post(("/api/panel/" + pipe + "/open").c_str(), "{}", "application/json")->status, 200);
	std::string field;
	// Finds the path of the panel view named "Command", as the file field is found above.
	std::function<void(const Json&)> find = [&](const Json& view) {
		if (view.value("name", "") == "Command")
			field = view["path"];
		for (const Json& child : view.value("children", Json::array()))
			find(child);
	};
	find(Get("/api/panel/" + pipe)["views"]);
	ASSERT_FALSE(field.empty());
	Json typed{{"action", "type"}, {"view", field}, {"text", "printf typed\n"}};
	ASSERT_EQ(client->Post(("/api/panel/" + pipe + "/input").c_str(), typed.dump(), "application/json")->status, 200);
	std::string output;
	Delivery delivery;
	// Collects the text of the data items until "typed" has come or a pull waits past the
	// deadline.
	while (output.find("typed") == std::string::npos && element.Pull("Output", &delivery, kDeadline))
		for (const ItemCopy& item : delivery)
			if (item.type == Z_DATA)
				output += item.text();
	// printf adds no newline, so the output is exactly the word.
	EXPECT_EQ(output, "typed");
	// No marker file, so the command sent in the refused requests never ran.
	EXPECT_FALSE(fs::exists(marker));
}

TEST(EditorAccess, AViewOnlyPageDoesNotEdit)
{
	Runtime runtime(TestOptions());
	DiagramPlan plan = ParseDiagram(Json::parse(R"({"elements": [{"id": "c", "module": "Laneset"}]})"), "d");
	Instantiate(runtime, plan, "d");
	// Built from the plan and a serve address rather than a LiveDiagram with editor options, which
	// gives a view-only page.
	WebView web(runtime, plan, ServeAddress{});
	runtime.Start();
	web.Start();
	httplib::Client client("127.0.0.1", web.Port());
	client.set_bearer_token_auth(web.Token());
	auto edit = client.Post("/api/edit", R"({"op": "remove", "id": "c"})", "application/json");
	ASSERT_TRUE(edit);
	EXPECT_EQ(edit->status, 403);
	// Even with the token, edits and the module list are refused.
	EXPECT_EQ(client.Get("/api/modules")->status, 403);
	// The refused remove left the element in place.
	EXPECT_NE(runtime.Find("c"), nullptr);
	// Without the token nothing is served at all.
	httplib::Client stranger("127.0.0.1", web.Port());
	EXPECT_EQ(stranger.Post("/api/edit", R"({"op": "undo"})", "application/json")->status, 403);
}

}  // namespace

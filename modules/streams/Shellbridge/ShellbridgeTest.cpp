/*
 * Drives one Shellbridge element per test through its panel and ports in a test runtime, opened
 * fresh and shown in SetUp. Commands start by typing into the "Command" field or clicking Run, and
 * output is pulled item by item from the "Output" port and checked for layout. /proc is inspected
 * to prove that every shell is reaped, that processes the shells started are gone, and that no
 * descriptor is left open. Input tests send item lists to "Input" and compare what cat echoes
 * back.
 */
#include <PanelProbe.h>

#include <vantrel/Actions.h>

#include <Alert.h>
#include <Menu.h>
#include <MenuItem.h>
#include <TextControl.h>
#include <FindDirectory.h>
#include <Path.h>

#include <dirent.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// What came out of the command: the bytes of the 'DATA' items and whether
// an 'EODS' ended them.
struct Output {
	std::string bytes;
	int ends = 0;
};

// Counts the entries of /proc/self/fd other than "." and "..". With 0, 1 and 2 open plus the
// directory stream, 4 entries give 3.
int CountOpenDescriptors()
{
	int n = 0;
	if (DIR* dir = opendir("/proc/self/fd")) {
		while (dirent* entry = readdir(dir))
			if (entry->d_name[0] != '.')
				n++;
		closedir(dir);
	}
	return n - 1;  // the directory stream itself
}

// The state letter and parent of a process from /proc; 0 when it is gone.
char ProcessState(pid_t pid, pid_t* parent = nullptr)
{
	std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
	std::string line;
	if (!std::getline(in, line))
		return 0;
	// The command name in parentheses may itself contain spaces or ')', so the last ')' is used.
	// The state letter follows ") ". "123 (sh) S 45 …" gives 'S' and parent 45.
	size_t close = line.rfind(')');
	if (close == std::string::npos)
		return 0;
	std::istringstream rest(line.substr(close + 2));
	char state = 0;
	int ppid = 0;
	rest >> state >> ppid;
	if (parent)
		*parent = ppid;
	return state;
}

// Children of this process, and how many of them are zombies.
std::pair<int, int> CountChildren()
{
	int children = 0, zombies = 0;
	if (DIR* dir = opendir("/proc")) {
		while (dirent* entry = readdir(dir)) {
			// Names that are not numbers give 0 and are skipped.
			pid_t pid = atoi(entry->d_name);
			pid_t parent = 0;
			if (pid <= 0)
				continue;
			char state = ProcessState(pid, &parent);
			// A process that vanished between readdir and reading its stat keeps parent 0, so it
			// is not counted.
			if (parent == getpid()) {
				children++;
				zombies += state == 'Z';
			}
		}
		closedir(dir);
	}
	return {children, zombies};
}

class ShellbridgeTest : public ::testing::Test {
protected:
	void SetUp() override { ASSERT_EQ(element.ShowPanel(), 0); }

	PanelDriver Driver() { return PanelDriver(element); }

	// The trailing newline sends kCommandEntered, which stores the command and requests a run.
	void Run(const std::string& command) { Driver().Type("Command", command + "\n"); }

	void Mode(const char* label) { Driver().Choose(label); }

	std::string Status()
	{
		std::string text;
		Driver().WithPanel([&](BWindow* window) {
			text = dynamic_cast<BStringView*>(window->FindView("status"))->Text();
		});
		return text;
	}

	// Output until `ends` 'EODS' items came (or the output stayed quiet
	// after the deadline); checks each item's layout.
	Output Read(int ends = 1, bigtime_t quiet = kQuiet)
	{
		Output out;
		Delivery delivery;
		// Until `ends` 'EODS' items have come, each pull may wait 4 × kDeadline. After that only
		// `quiet`, to catch anything arriving after the end.
		while (element.Pull("Output", &delivery, out.ends < ends ? 4 * kDeadline : quiet)) {
			EXPECT_EQ(delivery.size(), 6u);
			const ItemCopy& item = delivery[0];
			// Every item keeps the registered DataBuf size: a 4-byte count followed by up to 256
			// data bytes.
			EXPECT_EQ(item.size, 260);
			if (item.type == Z_EODS) {
				out.ends++;
				EXPECT_EQ(item.bytes().size(), 0u);
				continue;
			}
			EXPECT_EQ(item.type, uint32(Z_DATA));
			std::vector<uint8> bytes = item.bytes();
			EXPECT_GT(bytes.size(), 0u);
			EXPECT_LE(bytes.size(), 256u);
			if (bytes.size() < 256) {
				// The zero written after a short chunk lies at offset 4 + n of the raw payload.
				EXPECT_EQ(item.payload[4 + bytes.size()], 0) << "a short chunk ends with a zero byte";
			}
			out.bytes.append(bytes.begin(), bytes.end());
			if (out.ends >= ends)
				ADD_FAILURE() << "data after the end: " << item.text();
		}
		return out;
	}

	// Output until the n-th 'EODS', without waiting for more.
	Output ReadEnds(int n)
	{
		Output out;
		Delivery delivery;
		// Stops at the n-th end without the quiet wait, for Auto Restart, where more runs follow.
		while (out.ends < n && element.Pull("Output", &delivery, 4 * kDeadline)) {
			if (delivery[0].type == Z_EODS)
				out.ends++;
			else
				out.bytes += delivery[0].text();
		}
		return out;
	}

	// Output until a line is complete.
	std::string ReadLine()
	{
		std::string text;
		Delivery delivery;
		// Only 'DATA' text is kept; pulling ends at the first newline or after a quiet kDeadline.
		while (text.find('\n') == std::string::npos && element.Pull("Output", &delivery, kDeadline))
			if (delivery[0].type == Z_DATA)
				text += delivery[0].text();
		return text;
	}

	int Input(ItemList& list) { return element.Call("Input", list); }

	Runtime runtime{TestOptions()};
	// The fixture owns the runtime, and the element named "pipe" lives as long as it does.
	Element& element = runtime.Open("Shellbridge", "pipe");
};

TEST_F(ShellbridgeTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Command Execution Module");
	EXPECT_EQ(module.HelpFile(), "Flovantrel/Shellbridge");
	ASSERT_EQ(module.Ports().size(), 3u);
	EXPECT_EQ(module.Ports()[0].name, "Output");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_EQ(module.Ports()[1].name, "Input");
	EXPECT_EQ(module.Ports()[1].kind, uint32(Z_FILT));
	EXPECT_EQ(module.Ports()[2].name, "Trigger Run");
	EXPECT_EQ(module.Ports()[2].kind, uint32(Z_FILT));
	EXPECT_EQ(Status(), "Stopped");
}

TEST_F(ShellbridgeTest, OutputChunks)
{
	struct Case {
		const char* command;
		std::string output;
	} cases[] = {
		{"true", ""},
		{"printf abc", "abc"},
		// One write of exactly 256 bytes: one full chunk.
		{"head -c 256 /dev/zero | tr '\\000' a", std::string(256, 'a')},
		{"head -c 600 /dev/zero | tr '\\000' b", std::string(600, 'b')},
	};
	// Each case is a fresh run: its whole output, exactly one 'EODS', and the status back at
	// "Stopped".
	for (const Case& c : cases) {
		Run(c.command);
		Output out = Read();
		EXPECT_EQ(out.bytes, c.output) << c.command;
		EXPECT_EQ(out.ends, 1) << c.command;
		EXPECT_TRUE(WaitFor([&] { return Status() == "Stopped"; })) << c.command;
	}
}

TEST_F(ShellbridgeTest, InputGoesToTheCommandUntilTheEnd)
{
	Run("cat");
	EXPECT_TRUE(WaitFor([&] { return Status() == "RUNNING"; }));
	ItemList list;
	// The value item is skipped, the 'EODS' closes cat's input, and the line after it is never
	// sent.
	list.Line("one\n").Data({'t', 'w', 'o', '\n'}).Value(Z_MTIM, 5).Text("three\n").EndOfData().Line("lost\n");
	Delivery before = list.snapshot();
	EXPECT_EQ(Input(list), 0);
	// The input call leaves the caller's items unchanged.
	EXPECT_EQ(list.snapshot()[0].payload, before[0].payload);
	Output out = Read();
	EXPECT_EQ(out.bytes, "one\ntwo\nthree\n");
	EXPECT_EQ(out.ends, 1);
}

TEST_F(ShellbridgeTest, IgnoreEndOfDataKeepsInputOpen)
{
	Mode("Ignore E-O-D");
	Run("cat");
	ItemList first, second;
	first.Line("a\n").EndOfData();
	second.Line("b\n").EndOfData();
	EXPECT_EQ(Input(first), 0);
	EXPECT_EQ(Input(second), 0);
	// Expecting one end makes the pull wait long; none comes, because the 'EODS' items were
	// skipped.
	Output out = Read(1, kQuiet);
	EXPECT_EQ(out.bytes, "a\nb\n");
	EXPECT_EQ(out.ends, 0) << "cat never sees the end of its input";
	EXPECT_EQ(Status(), "RUNNING");

	// In Ignore E-O-D only a stop ends cat, and that stop yields the single 'EODS'.
	Driver().Click("Stop");
	out = Read();
	EXPECT_EQ(out.ends, 1);
	EXPECT_EQ(Status(), "Stopped");
}

bool Marked(PanelDriver driver, const char* label)
{
	bool marked = false;
	driver.WithPanel([&](BWindow* window) {
		WalkViews(window->ContentView(), [&](BView* view) {
			if (BMenu* menu = dynamic_cast<BMenu*>(view))
				if (BMenuItem* item = menu->FindItem(label))
					marked = item->IsMarked();
		});
	});
	return marked;
}

TEST_F(ShellbridgeTest, AutoRestartAndTheTwoPressStop)
{
	// A command that keeps running: the first Stop only leaves the mode.
	Mode("Auto Restart");
	Run("cat");
	EXPECT_TRUE(WaitFor([&] { return Status() == "RUNNING"; }));
	Driver().Click("Stop");
	// The first press switches the menu to Normal while cat keeps running.
	EXPECT_TRUE(Marked(Driver(), "Normal"));
	EXPECT_EQ(Status(), "RUNNING");
	EXPECT_EQ(Read(0).ends, 0);
	Driver().Click("Stop");
	EXPECT_TRUE(WaitFor([&] { return Status() == "Stopped"; }));
	EXPECT_EQ(Read().ends, 1) << "stopped for good: no restart";

	// A command that ends by itself starts again and again, until a Stop
	// leaves the mode.
	Mode("Auto Restart");
	Run("echo again");
	// "echo again" ends by itself, so each restart adds a line and an 'EODS'; three ends mean at
	// least two restarts.
	Output out = ReadEnds(3);
	EXPECT_EQ(out.bytes, "again\nagain\nagain\n");
	Driver().Click("Stop");
	EXPECT_TRUE(WaitFor([&] { return Status() == "Stopped"; }));
	EXPECT_TRUE(runtime.WaitIdle(kQuiet, kDeadline)) << "no more runs";
	// Drops anything recorded before the stop, so the next read sees only later output.
	element.ClearRecorded("Output");
	EXPECT_EQ(Read(0).ends, 0);
}

TEST_F(ShellbridgeTest, TriggerRun)
{
	ItemList trigger;
	trigger.Value(Z_CTRL, 1);
	// No command set yet: the trigger is ignored, and nothing reaches the output.
	EXPECT_EQ(element.Call("Trigger Run", trigger), 0);
	EXPECT_EQ(Read(0).ends, 0) << "no command yet: nothing runs";
	EXPECT_EQ(Status(), "Stopped");

	Run("echo hello");
	EXPECT_EQ(Read().bytes, "hello\n");
	EXPECT_EQ(element.Call("Trigger Run", trigger), 0);
	EXPECT_EQ(Read().bytes, "hello\n");
}

TEST_F(ShellbridgeTest, StartsAndStopsLeaveNoProcessOrDescriptorBehind)
{
	// Warm up: the first run creates what lasts (panel, threads, pools).
	Run("true");
	Read();
	// The baseline is taken after the warm-up run, so only what later cycles leave behind changes
	// the count.
	int descriptors = CountOpenDescriptors();
	ItemList trigger;
	trigger.Value(Z_CTRL, 1);
	std::vector<pid_t> grandchildren;
	for (int cycle = 0; cycle < 200; cycle++) {
		// Cycle 0 starts a shell whose child prints its pid, cycle 1 a plain sleep, cycle 2 a
		// command that ends at once, and so on in turn.
		const char* command = cycle % 3 == 0 ? "sleep 30 & echo $!; wait" : cycle % 3 == 1 ? "sleep 30" : "true";
		if (cycle == 0)
			Run(command);
		else {
			Driver().WithPanel([&](BWindow* window) {
				dynamic_cast<BTextControl*>(window->FindView("Command"))->SetText(command);
			});
			Driver().Click("Run");
		}
		if (cycle % 3 == 0) {
			grandchildren.push_back(atoi(ReadLine().c_str()));
		}
		// Odd cycles stop through the panel; even cycles trigger a new run, which stops the
		// previous one.
		if (cycle % 2)
			Driver().Click("Stop");
		else
			element.Call("Trigger Run", trigger);  // a restart stops the previous run
	}
	Driver().Click("Stop");
	EXPECT_TRUE(runtime.WaitIdle(kQuiet, kDeadline));
	// No children at all means every shell was reaped, by stops, restarts and ends alike.
	EXPECT_TRUE(WaitFor([&] { return CountChildren() == std::make_pair(0, 0); }))
		<< CountChildren().first << " children, " << CountChildren().second << " zombies";
	EXPECT_EQ(CountOpenDescriptors(), descriptors);
	// What the shells started went with them.
	for (pid_t pid : grandchildren) {
		// The group kill must have reached each background sleep. A zombie is accepted, since once
		// its shell is gone it waits to be reaped by some other process.
		ASSERT_GT(pid, 0);
		EXPECT_TRUE(WaitFor([&] {
			char state = ProcessState(pid);
			return state == 0 || state == 'Z';
		})) << "process " << pid << " lingers";
	}
}

TEST_F(ShellbridgeTest, InputWaitsForACommandThatPauses)
{
	// Starts the output port so cat's output drains and cat keeps reading.
	element.StartSources();
	Run("sleep 0.3; cat");
	std::string sent;
	// 40 calls of 40 chunks of 256 bytes make 409,600 bytes. During the shell's 0.3-second sleep
	// the input pipe fills, and Write must wait through waitInput without dropping anything.
	for (int call = 0; call < 40; call++) {  // 400 KB: several pipes full
		ItemList list;
		for (int i = 0; i < 40; i++) {
			std::vector<uint8> chunk(256);
			for (size_t k = 0; k < chunk.size(); k++)
				chunk[k] = uint8('a' + (call * 40 + i + k) % 26);
			sent.append(chunk.begin(), chunk.end());
			list.Data(chunk);
		}
		if (call == 39)
			list.EndOfData();
		ASSERT_EQ(Input(list), 0);
	}
	Output out = Read();
	EXPECT_EQ(out.bytes.size(), sent.size());
	EXPECT_TRUE(out.bytes == sent);
	// Nothing was dropped: every item went through in full.
	EXPECT_EQ(element.Dropped(), 0);
}

TEST_F(ShellbridgeTest, ACommandThatClosedItsInputDoesNotKillTheHost)
{
	// The shell closes its standard input and keeps running, so writes fail with EPIPE while
	// SIGPIPE is blocked.
	Run("exec 0<&-; echo closed; sleep 30");
	EXPECT_EQ(ReadLine(), "closed\n");
	ItemList list;
	list.Line("nobody reads this\n").Data({1, 2, 3});
	// A second call finds the input already closed by the first and drops again, without harm.
	EXPECT_EQ(Input(list), 0);
	EXPECT_EQ(Input(list), 0);
	EXPECT_EQ(Status(), "RUNNING");

	// One that has exited altogether.
	Run("exit 0");
	// After the run has ended no run exists, and input returns 0 without writing.
	Read();
	EXPECT_EQ(Input(list), 0);
}

TEST_F(ShellbridgeTest, DirectoriesAndFailures)
{
	std::string pattern = ::testing::TempDir() + "vtlshellXXXXXX";
	ASSERT_NE(mkdtemp(pattern.data()), nullptr);
	char before[1024];
	ASSERT_NE(getcwd(before, sizeof(before)), nullptr);

	// The command runs in the chosen directory (a file stands for its
	// folder); the host stays where it is.
	std::string file = pattern + "/file";
	std::ofstream(file) << "x";
	// A file's path selects its folder, so pwd prints the temporary directory.
	Driver().Type("Directory", file + "\n");
	Run("pwd");
	// The host's own working directory must be the same before and after, since the directory is
	// set in the child only.
	EXPECT_EQ(Read().bytes, pattern + "\n");
	char after[1024];
	ASSERT_NE(getcwd(after, sizeof(after)), nullptr);
	EXPECT_STREQ(after, before);

	// A command that fails says so.
	Run("exit 3");
	EXPECT_EQ(Read().ends, 1);
	EXPECT_TRUE(WaitFor([&] { return Status() == "Stopped: exit status 3"; })) << Status();

	// A directory that has gone: nothing starts, and the panel says why.
	ASSERT_EQ(unlink(file.c_str()), 0);
	ASSERT_EQ(rmdir(pattern.c_str()), 0);
	// Start fails on the removed directory: no output, one 'EODS', and a "cannot enter" reason.
	Run("pwd");
	Output out = Read();
	EXPECT_EQ(out.bytes, "");
	EXPECT_EQ(out.ends, 1);
	EXPECT_TRUE(WaitFor([&] { return Status().rfind("Stopped: cannot enter", 0) == 0; })) << Status();

	// Auto Restart does not spin on a command that cannot start.
	Mode("Auto Restart");
	Run("pwd");
	// The failed start clears running, so one end comes and no restart follows.
	EXPECT_EQ(Read(1).ends, 1);

	// A typed directory that does not exist: an alert, and home is used.
	size_t alerts = platform_shown_alerts().size();
	// The name does not exist, so the alert is shown and the home directory is stored.
	Driver().Type("Directory", pattern + "/nowhere\n");
	ASSERT_EQ(platform_shown_alerts().size(), alerts + 1);
	EXPECT_EQ(platform_shown_alerts().back().title, "Bad dir");
	EXPECT_EQ(platform_shown_alerts().back().text, "Directory not found...");
	BPath home;
	find_directory(B_USER_DIRECTORY, &home);
	BMessage saved;
	element.SaveState(&saved);
	EXPECT_STREQ(saved.GetString("directory", ""), home.Path());
}

TEST_F(ShellbridgeTest, SavedStateRunsTheCommand)
{
	Mode("Ignore E-O-D");
	Run("cat");
	BMessage saved;
	element.SaveState(&saved);
	EXPECT_STREQ(saved.GetString("command", ""), "cat");
	// Mode 1 is Ignore E-O-D. No directory was ever set, so none is saved.
	EXPECT_EQ(saved.GetInt32("mode", -1), 1);
	EXPECT_TRUE(saved.HasString("running"));
	EXPECT_FALSE(saved.HasString("directory"));

	// Input that comes before the output port has started the command is
	// held for it.
	Element& other = runtime.Open("Shellbridge", "other");
	// A second element restored as running: its command is started by the output port, not by
	// SetState.
	BMessage state;
	state.AddString("command", "cat; echo restored");
	state.AddInt32("mode", 0);
	state.AddString("running", "");
	other.SetState(&state);
	other.StartSources();
	ItemList early;
	early.Line("held\n").EndOfData();
	// The call waits in awaitRun until the output port has started the command, then its line and
	// end of data go to cat.
	EXPECT_EQ(other.Call("Input", early), 0);
	Output out;
	Delivery delivery;
	while (out.ends == 0 && other.Pull("Output", &delivery, kDeadline)) {
		if (delivery[0].type == Z_EODS)
			out.ends++;
		else
			out.bytes += delivery[0].text();
	}
	EXPECT_EQ(out.bytes, "held\nrestored\n");
	BMessage after;
	other.SaveState(&after);
	// The run ended by itself in Normal mode, which cleared running.
	EXPECT_FALSE(after.HasString("running")) << "the run has ended";
}

TEST_F(ShellbridgeTest, CloseStopsTheCommandAndEndsTheOutput)
{
	Run("sleep 30 & echo $!; wait");
	pid_t grandchild = atoi(ReadLine().c_str());
	ASSERT_GT(grandchild, 0);
	element.Close();
	// An empty result means the output port returned after the close.
	EXPECT_TRUE(element.JoinSources(kDeadline).empty());
	EXPECT_EQ(CountChildren(), std::make_pair(0, 0));
	EXPECT_TRUE(WaitFor([&] {
		char state = ProcessState(grandchild);
		return state == 0 || state == 'Z';
	}));
	ItemList list;
	list.Line("x\n");
	// Once closed, both the input and trigger ports refuse calls with -1.
	EXPECT_EQ(element.Call("Input", list), -1);
	EXPECT_EQ(element.Call("Trigger Run", list), -1);
}

}  // namespace

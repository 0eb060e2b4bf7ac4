/*
 * Drives one "Program" element through its panel and checks what it sends on its single port and
 * what it saves. Tests write list files into a fresh temporary folder and load them by the file
 * chooser or by dropping. They then read the instrument rows and status text from the panel
 * window, select rows, and compare the packets that come out. Other tests build elements from
 * hand-made saved state and check what is sent once loading completes.
 */
#include <GeneratorProbe.h>

#include <vantrel/Actions.h>
#include <vantrel/FileActions.h>

#include <ListView.h>
#include <StringView.h>
#include <Window.h>

#include <filesystem>
#include <fstream>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

const std::string kPort = "Program";

class ProgramTest : public ::testing::Test {
protected:
	// Members start in declaration order, so the runtime must come before the element opened in
	// it, and the element before its panel driver.
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Program", "prog");
	PanelDriver panel{element};
	std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "program-lists";

	void SetUp() override
	{
		ASSERT_EQ(element.ShowPanel(), 0);
		// Clearing the folder keeps files from earlier runs out of the tests; the subfolder is
		// what the folder case drops.
		std::filesystem::remove_all(folder);
		std::filesystem::create_directories(folder / "a folder");
	}

	std::string Write(const std::string& name, const std::string& content)
	{
		std::string path = (folder / name).string();
		// Binary mode writes bytes as given, with no newline translation. The temporary stream
		// closes at the end of the statement, so the file is complete before the path is returned.
		std::ofstream(path, std::ios::binary) << content;
		return path;
	}

	std::vector<std::string> Entries()
	{
		std::vector<std::string> texts;
		panel.WithPanel([&](BWindow* window) {
			auto* list = dynamic_cast<BListView*>(window->FindView("Instrument"));
			// Gives no rows when no list view is found; each item is taken to be a string item.
			for (int32 i = 0; list && i < list->CountItems(); i++)
				texts.push_back(static_cast<BStringItem*>(list->ItemAt(i))->Text());
		});
		return texts;
	}

	std::string Status()
	{
		std::string text;
		panel.WithPanel([&](BWindow* window) {
			text = dynamic_cast<BStringView*>(window->FindView("status"))->Text();
		});
		return text;
	}

	BMessage Saved()
	{
		BMessage state;
		element.SaveState(&state);
		return state;
	}

	// A new element given the state a diagram saved with a list file, its
	// panel shown; loading has not completed yet.
	Element& Loaded(const std::string& list, int32 index, int32 program, int32 bank, int32 bankLow)
	{
		Element& loaded = runtime.Open("Program");
		BMessage state;
		state.AddString("program_list", list.c_str());
		state.AddInt32("index", index);
		state.AddInt32("program", program);
		state.AddInt32("bank", bank);
		state.AddInt32("banklo", bankLow);
		loaded.SetState(&state);
		// EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void
		// and this one returns a reference.
		EXPECT_EQ(loaded.ShowPanel(), 0);
		return loaded;
	}
};

}  // namespace

TEST_F(ProgramTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Set Program");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Program");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].name, kPort);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_NE(module.loadComplete, nullptr);
}

TEST_F(ProgramTest, BuiltInListChoosingAndResending)
{
	std::vector<std::string> entries = Entries();
	// The rows chosen cover one-, two- and three-digit numbers with their differing spacing.
	ASSERT_EQ(entries.size(), 128u);
	EXPECT_EQ(entries[0], "1   Acoustic Piano");
	EXPECT_EQ(entries[9], "10  Glockenspiel");
	EXPECT_EQ(entries[25], "26 Steel Guitar");
	EXPECT_EQ(entries[99], "100 FX Atmosphere");
	EXPECT_EQ(entries[127], "128 Gunshot");
	// Nothing chosen yet: ReSend sends nothing.
	panel.Click("ReSend");
	EXPECT_TRUE(Quiet(element, kPort));

	panel.Select("Instrument", {40});
	// With the built-in list, row 40 sends program 40, which is the row's own number less one.
	EXPECT_EQ(NextPacket(element, kPort), std::vector<MIDISeq>{Ev(0xC0, 40)});
	// The same entry again sends nothing; ReSend and a double click do.
	panel.Select("Instrument", {40});
	EXPECT_TRUE(Quiet(element, kPort));
	panel.Click("ReSend");
	EXPECT_EQ(NextPacket(element, kPort), std::vector<MIDISeq>{Ev(0xC0, 40)});
	// The trailing true selects by double click.
	panel.Select("Instrument", {40}, true);
	EXPECT_EQ(NextPacket(element, kPort), std::vector<MIDISeq>{Ev(0xC0, 40)});
	EXPECT_EQ(Saved().GetInt32("index", -2), 40);

	panel.Click("Default List");
	// Default List clears the choice: program is saved as -1 and ReSend then sends nothing.
	EXPECT_EQ(Saved().GetInt32("program", -2), -1);
	panel.Click("ReSend");
	EXPECT_TRUE(Quiet(element, kPort));
}

TEST_F(ProgramTest, ListFileEntries)
{
	// Kept: "0 32 5 Strings", "-1 12 Foo" with its CR dropped, "1 2nd Violin", "3 -1 9 Bank only"
	// and the unterminated "7 Trailing". Dropped: 129 and 200 are out of range, "Foo" has no
	// number, the empty line, and 300 sevens, which saturate past 128.
	std::string path = Write("strings.txt",
		"0 32 5 Strings\n129 Foo\nFoo\n5 200 Foo\n-1 12 Foo\r\n1 2nd Violin\n\n"
		"3 -1 9 Bank only\n" + std::string(300, '7') + " long\n7 Trailing");
	panel.Click("Get List");
	ChooseFile(element, path);
	EXPECT_EQ(Status(), "strings.txt");
	EXPECT_EQ(Entries(), (std::vector<std::string>{"0 32 5 Strings", "-1 12 Foo", "1 2nd Violin",
		"3 -1 9 Bank only", "7 Trailing"}));
	EXPECT_EQ(Saved().GetString("program_list", ""), path);
	// Nothing is chosen after loading.
	panel.Click("ReSend");
	EXPECT_TRUE(Quiet(element, kPort));
	// The first row sends bank 0, low bank 32 and program 4; "1 2nd Violin" sends bank 1 and
	// program 1; "3 -1 9" sends bank 3 with no low-bank event.
	const std::vector<MIDISeq> sent[] = {
		{Ev(0xB0, 0, 0), Ev(0xB0, 32, 32), Ev(0xC0, 4)},
		{Ev(0xC0, 11)},
		{Ev(0xB0, 0, 1), Ev(0xC0, 1)},
		{Ev(0xB0, 0, 3), Ev(0xC0, 8)},
		{Ev(0xC0, 6)},
	};
	for (int32 row = 0; row < 5; row++) {
		panel.Select("Instrument", {row});
		EXPECT_EQ(NextPacket(element, kPort), sent[row]) << "row " << row;
	}
}

// An instrument map of one full bank: every bank-low and program pair,
// 16,384 lines. Every row can be chosen, and a saved diagram naming the
// map sends the chosen row when it loads.
TEST_F(ProgramTest, AFullBankMapLoadsAndEveryRowSends)
{
	std::string map;
	std::vector<std::string> lines;
	for (int low = 0; low < 128; low++)
		for (int program = 1; program <= 128; program++) {
			lines.push_back("121 " + std::to_string(low) + " " + std::to_string(program) + " Variation "
				+ std::to_string(low) + " of program " + std::to_string(program));
			map += lines.back() + "\n";
		}
	ASSERT_GT(map.size(), 400000u);
	std::string path = Write("full-bank.txt", map);
	DropFiles(element, {path});
	EXPECT_EQ(Status(), "full-bank.txt");
	EXPECT_EQ(Entries(), lines);
	// Row r is low bank r / 128 and program r % 128, so row 12345 gives low bank 96 and program
	// 57.
	auto sent = [](int32 row) {
		return std::vector<MIDISeq>{Ev(0xB0, 0, 121), Ev(0xB0, 32, row / 128), Ev(0xC0, row % 128)};
	};
	// These rows sit at both ends and on each side of a low-bank wrap.
	for (int32 row : {0, 1, 127, 128, 5000, 8191, 12345, 16382, 16383}) {
		panel.Select("Instrument", {row});
		EXPECT_EQ(NextPacket(element, kPort), sent(row)) << "row " << row;
	}

	// Row 16383 is low bank 127 and program 127 under bank 121.
	Element& loaded = Loaded(path, 16383, 127, 121, 127);
	// The saved row is sent only by this call, and the reopened panel shows it selected.
	loaded.LoadComplete();
	EXPECT_EQ(NextPacket(loaded, kPort), sent(16383));
	PanelDriver(loaded).WithPanel([](BWindow* window) {
		auto* list = dynamic_cast<BListView*>(window->FindView("Instrument"));
		EXPECT_EQ(list->CountItems(), 16384);
		EXPECT_EQ(list->CurrentSelection(), 16383);
	});
}

TEST_F(ProgramTest, UnusableFilesLeaveTheListAndSayWhy)
{
	// The zero byte makes this file fail the text check.
	std::string binary = Write("tune.raw", std::string("\x90\x3c\x40\0\x80", 5));
	// This file has lines, but none of them starts with a number.
	std::string empty = Write("empty.txt", "Foo\nBar\n");
	std::string huge = Write("huge.txt", "1 One\n");
	// 9 * 1024 * 1024 bytes is over the 8 * 1024 * 1024 bound, so the size check rejects the file
	// before any read.
	std::filesystem::resize_file(huge, 9 * 1024 * 1024);
	std::string crowded;
	// 65537 lines of 4 bytes stay far below the byte bound and fail only on the entry count, one
	// past 65536.
	for (int i = 0; i < 65537; i++)
		crowded += "1 x\n";
	std::string many = Write("many.txt", crowded);
	std::string good = Write("good.txt", "12 Marimba\n");
	struct Case {
		std::string path;
		std::string status;
	} cases[] = {
		{binary, "tune.raw is not a text file"},
		{empty, "No program entries in empty.txt"},
		{huge, "huge.txt is too large for a list"},
		{many, "many.txt has more than 65536 entries"},
		{(folder / "a folder").string(), "a folder is a folder, not a list"},
	};
	// Choosing row 3 first lets each case check that a failed load keeps program 3 and the 128
	// built-in rows.
	panel.Select("Instrument", {3});
	// Takes the packet for row 3 so that it is not counted later.
	NextPacket(element, kPort);
	for (const Case& c : cases) {
		DropFiles(element, {c.path});
		EXPECT_EQ(Status(), c.status);
		EXPECT_EQ(Entries().size(), 128u) << c.path;
		EXPECT_EQ(Saved().GetInt32("program", -2), 3) << c.path;
		EXPECT_FALSE(Saved().HasString("program_list")) << c.path;
	}
	// The file chooser does not offer them.
	panel.Click("Get List");
	EXPECT_THROW(ChooseFile(element, binary), UserError);
	// The first of several dropped files counts.
	DropFiles(element, {good, empty});
	EXPECT_EQ(Entries(), std::vector<std::string>{"12 Marimba"});
	// Loading a list sends nothing, because no row is chosen.
	EXPECT_TRUE(Quiet(element, kPort));

	// A saved list that is gone: the built-in list, the reason, and the
	// path kept for the next save.
	Element& loaded = runtime.Open("Program");
	BMessage state;
	std::string missing = (folder / "missing.txt").string();
	state.AddString("program_list", missing.c_str());
	loaded.SetState(&state);
	ASSERT_EQ(loaded.ShowPanel(), 0);
	PanelDriver(loaded).WithPanel([&](BWindow* window) {
		// The status shows the stat failure message with the file name only.
		EXPECT_STREQ(dynamic_cast<BStringView*>(window->FindView("status"))->Text(), "Cannot open missing.txt");
		EXPECT_EQ(dynamic_cast<BListView*>(window->FindView("Instrument"))->CountItems(), 128);
	});
	BMessage saved;
	loaded.SaveState(&saved);
	// The path survives the failed load and is saved again.
	EXPECT_EQ(saved.GetString("program_list", ""), missing);
}

TEST_F(ProgramTest, SavedStateSendsOnceWhenLoadingCompletes)
{
	std::string path = Write("banks.txt", "1 2 3 Three\n4 5 6 Six\n");
	// Index 1 names "4 5 6 Six": bank 4, low bank 5, and program 6 counted from 1, so 5.
	Element& loaded = Loaded(path, 1, 5, 4, 5);
	// Nothing goes out before LoadComplete.
	EXPECT_TRUE(Quiet(loaded, kPort));
	loaded.LoadComplete();
	EXPECT_EQ(NextPacket(loaded, kPort), (std::vector<MIDISeq>{Ev(0xB0, 0, 4), Ev(0xB0, 32, 5), Ev(0xC0, 5)}));
	// Exactly one packet is sent.
	EXPECT_TRUE(Quiet(loaded, kPort));
	PanelDriver(loaded).WithPanel([](BWindow* window) {
		EXPECT_EQ(dynamic_cast<BListView*>(window->FindView("Instrument"))->CurrentSelection(), 1);
	});
	BMessage saved;
	loaded.SaveState(&saved);
	EXPECT_EQ(saved.GetString("program_list", ""), path);
	EXPECT_EQ(saved.GetInt32("index", -2), 1);
	EXPECT_EQ(saved.GetInt32("program", -2), 5);
	EXPECT_EQ(saved.GetInt32("bank", -2), 4);
	EXPECT_EQ(saved.GetInt32("banklo", -2), 5);

	// The older form counts programs from 1 and has no index.
	Element& old = runtime.Open("Program");
	BMessage older;
	// 41 counted from 1 sends program 40.
	older.AddInt32("program", 41);
	old.SetState(&older);
	old.LoadComplete();
	EXPECT_EQ(NextPacket(old, kPort), std::vector<MIDISeq>{Ev(0xC0, 40)});
	// Nothing chosen: nothing sent.
	Element& none = runtime.Open("Program");
	BMessage empty;
	none.SetState(&empty);
	none.LoadComplete();
	EXPECT_TRUE(Quiet(none, kPort));
}

TEST_F(ProgramTest, SettingsRestoredWhileThePanelIsOpenAreKept)
{
	// The panel shows each restored choice by selecting its row; that
	// selection must not be taken later for the user's choice.
	int kept = 0;
	for (int32 round = 0; round < 200; round++) {
		BMessage state;
		state.AddInt32("index", round % 7);
		state.AddInt32("program", round % 7);
		element.SetState(&state);
		BMessage saved;
		element.SaveState(&saved);
		// The bool adds 1 only when both saved values equal what this round set.
		kept += saved.GetInt32("index", -1) == round % 7 && saved.GetInt32("program", -1) == round % 7;
	}
	EXPECT_EQ(kept, 200);
}

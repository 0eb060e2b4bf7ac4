#include <VantrelTest.h>

#include <vantrel/Actions.h>

#include <View.h>
#include <Window.h>
#include <ZMSlider.h>

#include <thread>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

const rgb_color kGrey = {127, 127, 127, 255};
const rgb_color kYellow = {255, 220, 0, 255};

MIDISeq On(int key, int marks = 0)
{
	return Ev(0x90 | (key >> 7), key & 0x7F, 100, marks);
}

MIDISeq Off(int key, int marks = 0)
{
	return Ev(0x80 | (key >> 7), key & 0x7F, 0, marks);
}

// A release the limiter inserts: a velocity-0 note-on without marks.
MIDISeq Stolen(int key)
{
	return Ev(0x90 | (key >> 7), key & 0x7F, 0);
}

}  // namespace

class PolyphonyTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Polyphony");

	void SetLimit(int32 limit)
	{
		BMessage state;
		state.AddInt32("poly_max", limit);
		element.SetState(&state);
	}

	std::vector<MIDISeq> Through(const std::vector<MIDISeq>& events)
	{
		ItemList list;
		list.Midi(events);
		EXPECT_EQ(element.Call("", list), 0);
		return list.events(0);
	}

	rgb_color Colour()
	{
		rgb_color colour = {};
		PanelDriver(element).WithPanel([&](BWindow* window) {
			BView* background = window->FindView("_background_");
			ASSERT_NE(background, nullptr);
			colour = background->ViewColor();
		});
		return colour;
	}
};

TEST_F(PolyphonyTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Polyphony Limiter");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Polyphony");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_FILT));
	BMessage state;
	element.SaveState(&state);
	EXPECT_EQ(state.GetInt32("poly_max", -1), 1);
}

TEST_F(PolyphonyTest, ReleasesTheOldestNoteAndRemovesOrphanedReleases)
{
	SetLimit(2);
	EXPECT_EQ(Through({On(60, 0x01), Ev(0xB0, 7, 9), On(64, 0x02), On(67, 0x04)}),
		(std::vector<MIDISeq>{On(60, 0x01), Ev(0xB0, 7, 9), On(64, 0x02), Stolen(60), On(67, 0x04)}));
	// 60 was released early: its note-off goes; the others pass with their marks.
	EXPECT_EQ(Through({Off(60, 0x10), Off(64, 0x20), Ev(0x90, 67, 0, 0x40)}),
		(std::vector<MIDISeq>{Off(64, 0x20), Ev(0x90, 67, 0, 0x40)}));
	// Releases of notes that never sounded go too; key 0 (note 0, channel
	// 1) and the highest key are tracked like every other.
	EXPECT_EQ(Through({Off(5), On(0), On(2047), Off(0), Off(0), Off(2047), Off(2047)}),
		(std::vector<MIDISeq>{On(0), On(2047), Off(0), Off(2047)}));
	// A note-on for a key still sounding is removed...
	EXPECT_EQ(Through({On(70), On(70), Off(70)}), (std::vector<MIDISeq>{On(70), Off(70)}));
	// ...but with a limit of 1 it releases and restarts that key.
	SetLimit(1);
	EXPECT_EQ(Through({On(70), On(70), Off(70)}), (std::vector<MIDISeq>{On(70), Stolen(70), On(70), Off(70)}));
}

TEST_F(PolyphonyTest, InsertionBudgetKeepsTheRewriteWithinThePacket)
{
	// 20 note-ons with a limit of 1: budget 32 - 20 = 12. The first note,
	// then 12 pairs of a release and the next note; the last 7 are dropped.
	std::vector<MIDISeq> in, expected;
	for (int i = 0; i < 20; i++)
		in.push_back(On(40 + i));
	expected.push_back(On(40));
	for (int i = 1; i <= 12; i++) {
		expected.push_back(Stolen(40 + i - 1));
		expected.push_back(On(40 + i));
	}
	ItemList list;
	list.Midi(in);
	ASSERT_EQ(element.Call("", list), 0);
	std::vector<MIDISeq> slots = list.snapshot()[0].slots();
	EXPECT_EQ(std::vector<MIDISeq>(slots.begin(), slots.begin() + 25), expected);
	EXPECT_EQ(slots[25], Ev(0));
	// The dropped notes' releases are removed too; the sounding one passes.
	std::vector<MIDISeq> offs;
	for (int i = 0; i < 20; i++)
		offs.push_back(Off(40 + i));
	EXPECT_EQ(Through(offs), std::vector<MIDISeq>{Off(52)});

	// A nearly full packet: 30 other events and one note-on over the limit
	// leave room for exactly the one inserted release, and no terminator.
	std::vector<MIDISeq> nearly(30, Ev(0xB1, 1, 1));
	nearly.push_back(On(53, 0x08));
	std::vector<MIDISeq> filled = nearly;
	filled.insert(filled.end() - 1, Stolen(52));
	Through({On(52)});
	ItemList nearlyList;
	nearlyList.Midi(nearly);
	ASSERT_EQ(element.Call("", nearlyList), 0);
	EXPECT_EQ(nearlyList.snapshot()[0].slots(), filled);
	EXPECT_EQ(Through({Off(52), Off(53)}), std::vector<MIDISeq>{Off(53)});

	// A full packet: 16 note-ons within the limit and 16 other events pass
	// as they are, with no terminator written past slot 31; a full packet
	// of orphaned releases is emptied.
	SetLimit(16);
	std::vector<MIDISeq> full;
	for (int i = 0; i < 16; i++) {
		full.push_back(On(i * 129));
		full.push_back(Ev(0xB0, i, i));
	}
	ItemList fullList;
	fullList.MidiSlots(full);
	ASSERT_EQ(element.Call("", fullList), 0);
	EXPECT_EQ(fullList.snapshot()[0].slots(), full);
	ItemList orphans;
	orphans.MidiSlots(std::vector<MIDISeq>(32, Off(1)));
	ASSERT_EQ(element.Call("", orphans), 0);
	EXPECT_TRUE(orphans.events(0).empty());
}

TEST_F(PolyphonyTest, LoweringTheLimitReleasesOneOldNotePerNewNote)
{
	SetLimit(3);
	EXPECT_EQ(Through({On(1), On(2), On(3)}).size(), 3u);
	SetLimit(1);
	EXPECT_EQ(Through({Ev(0xB0, 1, 1)}), std::vector<MIDISeq>{Ev(0xB0, 1, 1)});
	EXPECT_EQ(Through({On(4)}), (std::vector<MIDISeq>{Stolen(1), On(4)}));
	EXPECT_EQ(Through({On(5)}), (std::vector<MIDISeq>{Stolen(2), On(5)}));
	EXPECT_EQ(Through({Off(1), Off(2), Off(3), Off(4), Off(5)}), (std::vector<MIDISeq>{Off(3), Off(4), Off(5)}));
}

TEST_F(PolyphonyTest, SystemResetEmptiesTheListAndThePanelFollowsTheLimit)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	EXPECT_EQ(Colour(), kGrey);
	SetLimit(2);
	Through({On(60), On(61)});
	EXPECT_TRUE(WaitFor([&] { return Colour() == kYellow; }));
	// The System Reset passes; the notes before it are forgotten, the ones
	// after it sound.
	EXPECT_EQ(Through({On(62), Ev(0xFF), On(63)}), (std::vector<MIDISeq>{Stolen(60), On(62), Ev(0xFF), On(63)}));
	EXPECT_EQ(Through({Off(61), Off(62), Off(63)}), std::vector<MIDISeq>{Off(63)});
	EXPECT_TRUE(WaitFor([&] { return Colour() == kGrey; }));

	// The RESET button empties the list too.
	Through({On(70), On(71)});
	EXPECT_TRUE(WaitFor([&] { return Colour() == kYellow; }));
	PanelDriver(element).Click("RESET");
	EXPECT_EQ(Colour(), kGrey);
	EXPECT_TRUE(Through({Off(70), Off(71)}).empty());
	EXPECT_EQ(Through({On(72), On(73), On(74)}), (std::vector<MIDISeq>{On(72), On(73), Stolen(72), On(74)}));
}

TEST_F(PolyphonyTest, ALimitReachedBeforeThePanelOpensShowsWhenItOpens)
{
	Through({On(60)});
	ASSERT_EQ(element.ShowPanel(), 0);
	EXPECT_TRUE(WaitFor([&] { return Colour() == kYellow; }));
}

TEST_F(PolyphonyTest, SliderAndSavedState)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver(element).Drag("Max Polyphony", 4);
	BMessage saved;
	element.SaveState(&saved);
	EXPECT_EQ(saved.GetInt32("poly_max", -1), 4);
	EXPECT_TRUE(saved.HasRect("window"));
	EXPECT_EQ(Through({On(1), On(2), On(3), On(4), On(5)}).size(), 6u);

	BMessage state;
	state.AddInt32("poly_max", 40);  // brought into 1 to 16
	element.SetState(&state);
	PanelDriver(element).WithPanel([](BWindow* window) {
		EXPECT_EQ(dynamic_cast<ZMSlider*>(window->FindView("Max Polyphony"))->Value(), 16);
	});
	BMessage again;
	element.SaveState(&again);
	EXPECT_EQ(again.GetInt32("poly_max", -1), 16);

	element.Close();
	ItemList after;
	after.Midi({On(9)});
	EXPECT_EQ(element.Call("", after), -1);
	EXPECT_EQ(after.events(0), std::vector<MIDISeq>{On(9)});
}

TEST_F(PolyphonyTest, TwoCordsFeedingOneElementKeepTheListWhole)
{
	// Each thread plays its own channel; together they never reach the
	// limit, so every event must pass as it came.
	SetLimit(16);
	std::atomic<int> wrong{0};
	auto play = [&](int channel) {
		for (int i = 0; i < 2000; i++) {
			int key = channel * 128 + i % 8;
			ItemList list;
			list.Midi({On(key), On(key + 8), Off(key), Off(key + 8)});
			if (element.Call("", list) != 0 || list.events(0).size() != 4)
				wrong++;
		}
	};
	std::thread a(play, 0), b(play, 1);
	a.join();
	b.join();
	EXPECT_EQ(wrong, 0);
	EXPECT_TRUE(Through({Off(0), Off(128)}).empty());
}

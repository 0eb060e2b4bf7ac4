#include <VantrelTest.h>

#include <vantrel/Actions.h>

#include <View.h>
#include <Window.h>

#include <thread>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

const rgb_color kGrey = {127, 127, 127, 255};
const rgb_color kRed = {255, 0, 0, 255};

MIDISeq On(int note, int channel = 0, int marks = 0)
{
	return Ev(0x90 | channel, note, 100, marks);
}

MIDISeq Off(int note, int channel = 0, int marks = 0)
{
	return Ev(0x80 | channel, note, 0, marks);
}

// The release inserted ahead of a repeated note-on: the note-on itself
// with velocity 0.
MIDISeq Restart(int note, int channel = 0, int marks = 0)
{
	return Ev(0x90 | channel, note, 0, marks);
}

}  // namespace

class UnstutterTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Unstutter");

	std::vector<MIDISeq> Through(const std::vector<MIDISeq>& events)
	{
		ItemList list;
		list.Midi(events);
		EXPECT_EQ(element.Call("", list), 0);
		return list.events(0);
	}

	rgb_color Colour()
	{
		PanelDriver panel(element);
		panel.Sync();
		rgb_color colour = {};
		panel.WithPanel([&](BWindow* window) { colour = window->FindView("_background_")->ViewColor(); });
		return colour;
	}
};

TEST_F(UnstutterTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Unstutter/Serialize");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Unstutter");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_FILT));
	BMessage state;
	element.SaveState(&state);
	EXPECT_EQ(state.CountNames(B_ANY_TYPE), 1);
	EXPECT_TRUE(state.HasRect("window"));
}

TEST_F(UnstutterTest, OverlappingNotesOnOneKeyAreSerialised)
{
	const std::vector<MIDISeq> in = {On(60, 0, 0x01), On(60, 0, 0x02), Off(60, 0, 0x04), Off(60, 0, 0x08)};
	const std::vector<MIDISeq> out = {On(60, 0, 0x01), Restart(60, 0, 0x02), On(60, 0, 0x02), Off(60, 0, 0x08)};
	EXPECT_EQ(Through(in), out);
	// The same, one event per call.
	std::vector<MIDISeq> passed;
	for (const MIDISeq& event : in)
		for (const MIDISeq& e : Through({event}))
			passed.push_back(e);
	EXPECT_EQ(passed, out);
	// A release without a note-on is removed and leaves the key silent.
	EXPECT_EQ(Through({Off(61), Ev(0x91, 61, 0), On(61), Ev(0xB0, 1, 2)}), (std::vector<MIDISeq>{On(61), Ev(0xB0, 1, 2)}));
	// Keys are per channel.
	EXPECT_EQ(Through({On(62, 1), On(62, 2), Off(62, 1), Off(62, 2)}),
		(std::vector<MIDISeq>{On(62, 1), On(62, 2), Off(62, 1), Off(62, 2)}));
}

// The packet has room for 32 events: inserted releases take what is left
// beside the packet's own events, and a note-on that finds none left
// passes without its restart. Every note-on passes and is counted, so
// every key ends with its last release.
TEST_F(UnstutterTest, RoomLimitsInsertedReleasesOnly)
{
	std::vector<MIDISeq> in;
	for (int i = 0; i < 20; i++)
		in.push_back(On(40 + i));
	// Twenty fresh keys: nothing to insert, all pass.
	EXPECT_EQ(Through(in), in);
	// The same twenty again: room for 32 - 20 = 12 restarts.
	std::vector<MIDISeq> expected;
	for (int i = 0; i < 20; i++) {
		if (i < 12)
			expected.push_back(Restart(40 + i));
		expected.push_back(On(40 + i));
	}
	ItemList list;
	list.Midi(in);
	ASSERT_EQ(element.Call("", list), 0);
	EXPECT_EQ(list.snapshot()[0].slots(), expected);  // 32 events, no terminator
	// Each key has two outstanding note-ons: its first release is held
	// back, its second passes.
	std::vector<MIDISeq> offs;
	for (int i = 0; i < 20; i++)
		offs.push_back(Off(40 + i));
	EXPECT_TRUE(Through(offs).empty());
	EXPECT_EQ(Through(offs), offs);
	EXPECT_TRUE(Through(offs).empty());

	// A nearly full packet: room for the one inserted release and no
	// terminator.
	std::vector<MIDISeq> nearly(30, Ev(0xB1, 1, 1));
	nearly.push_back(On(80, 0, 0x20));
	std::vector<MIDISeq> filled = nearly;
	filled.insert(filled.end() - 1, Restart(80, 0, 0x20));
	Through({On(80)});
	ItemList nearlyList;
	nearlyList.Midi(nearly);
	ASSERT_EQ(element.Call("", nearlyList), 0);
	EXPECT_EQ(nearlyList.snapshot()[0].slots(), filled);

	// A full packet without note-ons passes whole, with no terminator.
	std::vector<MIDISeq> slots(32, Ev(0xB3, 7, 1));
	ItemList full;
	full.MidiSlots(slots);
	ASSERT_EQ(element.Call("", full), 0);
	EXPECT_EQ(full.snapshot()[0].slots(), slots);
}

TEST_F(UnstutterTest, ChannelModeMessagesAndSystemResetClearCounters)
{
	for (int controller : {120, 123}) {
		EXPECT_EQ(Through({On(60, 2), On(60, 0)}).size(), 2u);
		// Only channel 3's keys are cleared; the controller passes.
		EXPECT_EQ(Through({Ev(0xB2, controller, 0), Off(60, 2), Off(60, 0)}),
			(std::vector<MIDISeq>{Ev(0xB2, controller, 0), Off(60, 0)}))
			<< controller;
	}
	// Other controllers clear nothing.
	Through({On(64)});
	EXPECT_EQ(Through({Ev(0xB0, 121, 0), Off(64)}), (std::vector<MIDISeq>{Ev(0xB0, 121, 0), Off(64)}));
	// A System Reset clears every key, whether or not the panel was ever
	// shown, and at its place in the packet.
	EXPECT_EQ(Through({On(60, 5), On(61), Ev(0xFF), On(62)}), (std::vector<MIDISeq>{On(60, 5), On(61), Ev(0xFF), On(62)}));
	EXPECT_EQ(Through({Off(60, 5), Off(61), Off(62)}), std::vector<MIDISeq>{Off(62)});
}

TEST_F(UnstutterTest, CountersNeitherWrapNorOverflow)
{
	// 300 outstanding note-ons need 300 releases.
	for (int i = 0; i < 300; i++)
		Through({On(60)});
	size_t passed = 0;
	for (int i = 0; i < 299; i++)
		passed += Through({Off(60)}).size();
	EXPECT_EQ(passed, 0u);
	EXPECT_EQ(Through({Off(60)}), std::vector<MIDISeq>{Off(60)});

	// Far more note-ons than a counter holds (full packets: no room for
	// restarts, all pass and count) leave the key held at the top count.
	std::vector<MIDISeq> ons(32, On(70));
	for (int i = 0; i < 2050; i++) {
		ItemList list;
		list.MidiSlots(ons);
		ASSERT_EQ(element.Call("", list), 0);
	}
	std::vector<MIDISeq> offs(32, Off(70));
	passed = 0;
	for (int i = 0; i < 2047; i++) {
		ItemList list;
		list.MidiSlots(offs);
		ASSERT_EQ(element.Call("", list), 0);
		passed += list.events(0).size();
	}
	EXPECT_EQ(passed, 0u);
	// 65,535 releases in all: the last one passes.
	EXPECT_EQ(Through(std::vector<MIDISeq>(31, Off(70))), std::vector<MIDISeq>{Off(70)});
	EXPECT_TRUE(Through({Off(70)}).empty());
}

TEST_F(UnstutterTest, IndicatorShowsHeldKeys)
{
	Through({On(50)});
	ASSERT_EQ(element.ShowPanel(), 0);
	EXPECT_EQ(Colour(), kRed);  // held before the panel opened
	Through({Off(50)});
	EXPECT_EQ(Colour(), kGrey);
	Through({On(60)});
	EXPECT_EQ(Colour(), kRed);
	// A stray release on another key leaves the count of held keys alone.
	Through({Off(61)});
	Through({On(62)});
	Through({Off(60)});
	EXPECT_EQ(Colour(), kRed);
	Through({Off(62)});
	EXPECT_EQ(Colour(), kGrey);
	// All Notes Off that releases the last key turns it grey.
	Through({On(63, 4)});
	EXPECT_EQ(Colour(), kRed);
	Through({Ev(0xB4, 123, 0)});
	EXPECT_EQ(Colour(), kGrey);

	// RESET clears every counter.
	Through({On(64), On(64)});
	EXPECT_EQ(Colour(), kRed);
	PanelDriver(element).Click("RESET");
	EXPECT_EQ(Colour(), kGrey);
	EXPECT_TRUE(Through({Off(64)}).empty());
	EXPECT_EQ(Through({On(64)}), std::vector<MIDISeq>{On(64)});
}

TEST_F(UnstutterTest, ResetWhilePortsRewrite)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	std::atomic<bool> stop{false};
	std::atomic<int> wrong{0};
	auto play = [&](int channel) {
		while (!stop) {
			ItemList list;
			list.Midi({On(1, channel), On(1, channel), Off(1, channel), Off(1, channel)});
			if (element.Call("", list) != 0 || list.events(0).size() > 4)
				wrong++;
		}
	};
	std::thread a(play, 0), b(play, 1);
	for (int i = 0; i < 50; i++)
		PanelDriver(element).Click("RESET");
	stop = true;
	a.join();
	b.join();
	EXPECT_EQ(wrong, 0);
	PanelDriver(element).Click("RESET");
	EXPECT_EQ(Through({On(2), Off(2)}), (std::vector<MIDISeq>{On(2), Off(2)}));
	EXPECT_EQ(Colour(), kGrey);

	element.Close();
	ItemList after;
	after.Midi({On(3)});
	EXPECT_EQ(element.Call("", after), -1);
	EXPECT_EQ(after.events(0), std::vector<MIDISeq>{On(3)});
}

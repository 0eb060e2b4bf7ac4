/*
 * Exercises the Levelfix element through a test runtime: its registration, value scaling, the
 * cutting of runs of 0 or 127 while blocking is on, the passing of releases, the seen flags
 * carried across calls and packets, full packets, and the panel with the saved state. The
 * threshold, multiplier and offset keys carry the "val" prefix that the element's Save and Restore
 * use. Where a case depends on the starting flags it opens a fresh element, which counts as having
 * just seen both a 0 and a 127.
 */
#include <VantrelTest.h>

#include <vantrel/Actions.h>

#include <CheckBox.h>
#include <Window.h>
#include <ZMSlider.h>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Sets all four settings at once on whichever element is passed, so tests can configure the fresh
// elements they open.
void Configure(Element& element, int32 threshold, int32 percent, int32 offset, bool block)
{
	BMessage state;
	state.AddInt32("valthreshold", threshold);
	state.AddInt32("valpercent", percent);
	state.AddInt32("valoffset", offset);
	state.AddBool("block", block);
	element.SetState(&state);
}

std::vector<MIDISeq> Through(Element& element, const std::vector<MIDISeq>& events)
{
	ItemList list;
	list.Midi(events);
	EXPECT_EQ(element.Call("", list), 0);
	return list.events(0);
}

}  // namespace

class LevelfixTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Levelfix");
};

TEST_F(LevelfixTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Adjust Event Value");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Levelfix");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_FILT));
	EXPECT_NE(module.setState, nullptr);
}

TEST_F(LevelfixTest, ScalesValueBytesAndCutsRunsOfExtremes)
{
	struct Case {
		const char* name;
		int32 threshold, percent, offset;
		bool block;
		std::vector<MIDISeq> in, out;
	} cases[] = {
		{"defaults leave values alone", 0, 100, 0, true,
			{Ev(0x90, 60, 100, 0x11), Ev(0xA1, 60, 5), Ev(0xB2, 7, 64), Ev(0xD3, 33), Ev(0x84, 60, 90)},
			{Ev(0x90, 60, 100, 0x11), Ev(0xA1, 60, 5), Ev(0xB2, 7, 64), Ev(0xD3, 33), Ev(0x84, 60, 90)}},
		{"worked values: 100 gives 72, 40 gives 0 once", 64, 200, 0, true,
			{Ev(0xB0, 1, 100), Ev(0xB0, 1, 40), Ev(0xB0, 1, 40), Ev(0xB0, 1, 65)},
			{Ev(0xB0, 1, 72), Ev(0xB0, 1, 0), Ev(0xB0, 1, 2)}},
		{"a fresh element drops a first 0 and a first 127", 0, 100, 0, true,
			{Ev(0xB0, 1, 0), Ev(0xB0, 1, 127), Ev(0xB0, 1, 5)}, {Ev(0xB0, 1, 5)}},
		{"runs of 0 and of 127 cut to their first, across types and channels", 0, 100, 0, true,
			{Ev(0xB0, 1, 5), Ev(0xB0, 1, 0), Ev(0xB0, 1, 0), Ev(0xD3, 0), Ev(0xB0, 1, 127), Ev(0xDF, 127),
				Ev(0xA0, 1, 127), Ev(0xB0, 1, 126)},
			{Ev(0xB0, 1, 5), Ev(0xB0, 1, 0), Ev(0xB0, 1, 127), Ev(0xB0, 1, 126)}},
		{"without blocking nothing is dropped", 0, 100, 0, false,
			{Ev(0xB0, 1, 0), Ev(0xB0, 1, 0), Ev(0xB0, 1, 127), Ev(0xB0, 1, 127)},
			{Ev(0xB0, 1, 0), Ev(0xB0, 1, 0), Ev(0xB0, 1, 127), Ev(0xB0, 1, 127)}},
		{"offset, limit 127 and channel pressure in data1", 10, 50, 100, false,
			{Ev(0x90, 60, 100), Ev(0xD5, 20), Ev(0xB0, 1, 0)},
			{Ev(0x90, 60, 127), Ev(0xD5, 105), Ev(0xB0, 1, 100)}},
		{"program change, pitch bend and system messages pass", 0, 0, 0, true,
			{Ev(0xC0, 5), Ev(0xE0, 0, 64), Ev(0xF2, 1, 2), Ev(0xF8)},
			{Ev(0xC0, 5), Ev(0xE0, 0, 64), Ev(0xF2, 1, 2), Ev(0xF8)}},
	};
	for (const Case& c : cases) {
		// Each case gets a fresh element with both seen flags set, so a first 0 or 127 is dropped.
		// In the second case 100 gives (100 - 64) * 200 / 100 = 72, 40 falls below 0 and becomes
		// 0, and 65 gives 2.
		Element& fresh = runtime.Open("Levelfix");
		Configure(fresh, c.threshold, c.percent, c.offset, c.block);
		// In the offset case (100 - 10) * 50 / 100 + 100 = 145 is held to 127, channel pressure 20
		// gives 105 in data1, and a controller 0 becomes 0 + 100.
		EXPECT_EQ(Through(fresh, c.in), c.out) << c.name;
	}
}

// A release (note-off, or note-on of velocity 0) is never dropped and
// never becomes a sounding note: either would leave a note hanging.
TEST_F(LevelfixTest, ReleasesAlwaysPassAsReleases)
{
	struct Case {
		const char* name;
		int32 threshold, percent, offset;
		std::vector<MIDISeq> in, out;
	} cases[] = {
		{"a fresh element passes its first releases", 0, 100, 0,
			{Ev(0x80, 60, 0), Ev(0x91, 61, 0), Ev(0x82, 62, 127)}, {Ev(0x80, 60, 0), Ev(0x91, 61, 0), Ev(0x82, 62, 127)}},
		{"releases in a row all pass", 0, 100, 0,
			{Ev(0x90, 60, 9), Ev(0x90, 60, 0), Ev(0x80, 61, 0), Ev(0x90, 62, 0), Ev(0x80, 63, 127), Ev(0x80, 64, 127)},
			{Ev(0x90, 60, 9), Ev(0x90, 60, 0), Ev(0x80, 61, 0), Ev(0x90, 62, 0), Ev(0x80, 63, 127), Ev(0x80, 64, 127)}},
		{"an offset leaves velocity 0 alone and adjusts a note-off's", 10, 50, 20,
			{Ev(0x90, 60, 0), Ev(0x80, 61, 0), Ev(0x80, 62, 110)},
			{Ev(0x90, 60, 0), Ev(0x80, 61, 20), Ev(0x80, 62, 70)}},
		{"runs of zeros on controllers go on across a release", 0, 100, 0,
			{Ev(0xB0, 1, 5), Ev(0xB0, 1, 0), Ev(0x80, 60, 0), Ev(0xB0, 1, 0), Ev(0xB0, 1, 127), Ev(0x80, 61, 127),
				Ev(0xB0, 1, 127)},
			{Ev(0xB0, 1, 5), Ev(0xB0, 1, 0), Ev(0x80, 60, 0), Ev(0xB0, 1, 127), Ev(0x80, 61, 127)}},
	};
	// Blocking is on in every case. In the third case the velocity-0 note-on stays 0, the
	// note-off's 0 becomes max(-5, 0) + 20 = 20, and 110 becomes 50 + 20 = 70.
	for (const Case& c : cases) {
		Element& fresh = runtime.Open("Levelfix");
		Configure(fresh, c.threshold, c.percent, c.offset, true);
		// In the last case the velocity-0 release keeps the zero run going, so the next controller
		// 0 is cut. The release at 127 sets the maximum flag, which cuts the final 127.
		EXPECT_EQ(Through(fresh, c.in), c.out) << c.name;
	}
}

TEST_F(LevelfixTest, SeenFlagsCarryAcrossCallsAndPackets)
{
	Configure(element, 0, 100, 0, true);
	// The 3 clears the zero flag, so the 0 after it passes and leaves the flag set for the next
	// call.
	EXPECT_EQ(Through(element, {Ev(0xB0, 1, 3), Ev(0xB0, 1, 0)}), (std::vector<MIDISeq>{Ev(0xB0, 1, 3), Ev(0xB0, 1, 0)}));
	// The run of zeros goes on in the next call, and in the next packet of
	// one list.
	ItemList list;
	// Item 1 is a time item, so the packets are items 0 and 2. The first 0 is cut and the 127
	// passes. The channel-2 127 is then cut because the flags ignore channel, and the last 0
	// passes because the 127 cleared the zero flag.
	list.Midi({Ev(0xB0, 1, 0), Ev(0xB0, 1, 127)}).Time(1).Midi({Ev(0xB0, 2, 127), Ev(0xB0, 1, 0)});
	EXPECT_EQ(element.Call("", list), 0);
	EXPECT_EQ(list.events(0), std::vector<MIDISeq>{Ev(0xB0, 1, 127)});
	EXPECT_EQ(list.events(2), std::vector<MIDISeq>{Ev(0xB0, 1, 0)});
	// An emptied packet keeps its item and passes.
	ItemList gone;
	gone.Midi({Ev(0xB0, 1, 0)});
	EXPECT_EQ(element.Call("", gone), 0);
	EXPECT_TRUE(gone.events(0).empty());
}

TEST_F(LevelfixTest, FullPacketsWithAndWithoutDrops)
{
	Configure(element, 0, 100, 0, true);
	std::vector<MIDISeq> slots;
	for (int i = 0; i < 32; i++)
		slots.push_back(Ev(0xB0, i, 1 + i, uint8(i)));
	ItemList full;
	full.MidiSlots(slots);
	ASSERT_EQ(element.Call("", full), 0);
	// Values 1 to 32 are never extreme, so all 32 slots stay filled and none is overwritten with a
	// terminator.
	EXPECT_EQ(full.snapshot()[0].slots(), slots);  // nothing dropped, no terminator

	slots[0].data2 = 127;
	slots[1].data2 = 127;
	ItemList dropped;
	dropped.MidiSlots(slots);
	// The last value of the previous call was 32, so the first 127 passes and the second is cut.
	// The rest move down one slot, and slot 31 gets the terminator.
	ASSERT_EQ(element.Call("", dropped), 0);
	std::vector<MIDISeq> out = dropped.snapshot()[0].slots();
	EXPECT_EQ(out[0], slots[0]);
	EXPECT_EQ(out[1], slots[2]);
	EXPECT_EQ(out[30], slots[31]);
	EXPECT_EQ(out[31], Ev(0));
}

TEST_F(LevelfixTest, PanelControlsAndSavedState)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver panel(element);
	panel.Drag("Threshold:", 64);
	panel.Drag("Multiplier (%):", 200);
	panel.Drag("Offset:", 1);
	panel.Click("Don't Block");
	BMessage saved;
	element.SaveState(&saved);
	EXPECT_EQ(saved.GetInt32("valthreshold", -1), 64);
	EXPECT_EQ(saved.GetInt32("valpercent", -1), 200);
	EXPECT_EQ(saved.GetInt32("valoffset", -1), 1);
	EXPECT_FALSE(saved.GetBool("block", true));
	// With blocking off, (100 - 64) * 200 / 100 + 1 = 73, and each 0 becomes 0 + 1 = 1 and passes.
	EXPECT_EQ(Through(element, {Ev(0xB0, 1, 100), Ev(0xB0, 1, 0), Ev(0xB0, 1, 0)}),
		(std::vector<MIDISeq>{Ev(0xB0, 1, 73), Ev(0xB0, 1, 1), Ev(0xB0, 1, 1)}));

	// A saved state sets the controls; keys that are absent stay.
	BMessage state;
	state.AddInt32("valpercent", 50);
	state.AddBool("block", true);
	element.SetState(&state);
	panel.WithPanel([](BWindow* window) {
		EXPECT_EQ(dynamic_cast<ZMSlider*>(window->FindView("Threshold:"))->Value(), 64);
		EXPECT_EQ(dynamic_cast<ZMSlider*>(window->FindView("Multiplier (%):"))->Value(), 50);
		// The "strict" checkbox shows 0 because block is now on.
		EXPECT_EQ(dynamic_cast<BCheckBox*>(window->FindView("strict"))->Value(), 0);
	});
	BMessage again;
	element.SaveState(&again);
	EXPECT_EQ(again.GetInt32("valthreshold", -1), 64);
	EXPECT_EQ(again.GetInt32("valpercent", -1), 50);
	EXPECT_TRUE(again.GetBool("block", false));
	EXPECT_TRUE(again.HasRect("window"));

	element.Close();
	ItemList after;
	after.Midi({Ev(0xB0, 1, 100)});
	// A closed element returns -1 and leaves the events as they were.
	EXPECT_EQ(element.Call("", after), -1);
	EXPECT_EQ(after.events(0), std::vector<MIDISeq>{Ev(0xB0, 1, 100)});
}

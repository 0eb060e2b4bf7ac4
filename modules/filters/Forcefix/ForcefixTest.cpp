/*
 * Drives the Forcefix element through a test runtime: its registration, the velocity a sounding
 * note-on gets under each threshold, multiplier and offset, which events it leaves alone, and how
 * the panel sliders and the saved state agree. Configure writes all three settings through
 * SetState. Through runs one packet and returns its events, so each case depends only on the
 * settings just stored.
 */
#include <VantrelTest.h>

#include <vantrel/Actions.h>

#include <Window.h>
#include <ZMSlider.h>

using namespace vantrel;
using namespace vantrel::testing;

class ForcefixTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Forcefix");

	void Configure(int32 threshold, int32 percent, int32 offset)
	{
		BMessage state;
		state.AddInt32("velthreshold", threshold);
		state.AddInt32("velpercent", percent);
		state.AddInt32("veloffset", offset);
		element.SetState(&state);
	}

	std::vector<MIDISeq> Through(const std::vector<MIDISeq>& events)
	{
		ItemList list;
		list.Midi(events);
		// Every call on an open element is expected to return 0; the events returned are those of
		// the first item.
		EXPECT_EQ(element.Call("", list), 0);
		return list.events(0);
	}
};

TEST_F(ForcefixTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Adjust Note Velocity");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Forcefix");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_FILT));
}

TEST_F(ForcefixTest, ScalesSoundingNoteOnsAndNeverSilencesThem)
{
	struct Case {
		int32 threshold, percent, offset;
		int velocity, expected;
	} cases[] = {
		{0, 100, 0, 90, 90},     // defaults
		{100, 100, 0, 90, 1},    // below the threshold: 1, not a note-off
		{100, 100, 30, 90, 31},
		{0, 200, 0, 100, 127},   // limited
		{0, 0, 0, 100, 1},       // multiplier 0
		{64, 200, 0, 100, 72},
		{10, 50, 126, 127, 127},
		{0, 50, 0, 1, 1},        // 1 * 50 / 100 truncates to 0
	};
	// In the sixth case 72 is (100 - 64) * 200 / 100; in the seventh, (127 - 10) * 50 / 100 + 126
	// gives 184, which is held to 127.
	for (const Case& c : cases) {
		Configure(c.threshold, c.percent, c.offset);
		EXPECT_EQ(Through({Ev(0x94, 60, c.velocity, 0x40)}), std::vector<MIDISeq>{Ev(0x94, 60, c.expected, 0x40)})
			<< c.threshold << " " << c.percent << " " << c.offset << " " << c.velocity;
	}
	// Only sounding note-ons change; nothing is dropped.
	Configure(100, 0, 0);
	// With threshold 100 and multiplier 0, any sounding note-on would leave at velocity 1, so
	// unchanged output shows each of these kinds is left alone.
	std::vector<MIDISeq> others = {Ev(0x90, 60, 0), Ev(0x80, 60, 100), Ev(0xA0, 1, 100), Ev(0xB0, 7, 100),
		Ev(0xC0, 5), Ev(0xD0, 100), Ev(0xE0, 0, 100), Ev(0xF2, 1, 100)};
	EXPECT_EQ(Through(others), others);

	// 32 events fill every slot of the packet, and each one must change.
	std::vector<MIDISeq> slots(32, Ev(0x91, 1, 100));
	ItemList full;
	full.MidiSlots(slots);
	ASSERT_EQ(element.Call("", full), 0);
	EXPECT_EQ(full.snapshot()[0].slots(), std::vector<MIDISeq>(32, Ev(0x91, 1, 1)));
}

TEST_F(ForcefixTest, SlidersAndSavedState)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver panel(element);
	panel.Drag("Velocity Multiplier:", 50);
	panel.Drag("Velocity Offset:", 10);
	// The threshold is still its default 0, so 100 * 50 / 100 + 10 gives 60.
	EXPECT_EQ(Through({Ev(0x90, 1, 100)}), std::vector<MIDISeq>{Ev(0x90, 1, 60)});

	BMessage state;
	state.AddInt32("velthreshold", 20);
	element.SetState(&state);
	panel.WithPanel([](BWindow* window) {
		EXPECT_EQ(dynamic_cast<ZMSlider*>(window->FindView("Velocity Threshold:"))->Value(), 20);
		EXPECT_EQ(dynamic_cast<ZMSlider*>(window->FindView("Velocity Multiplier:"))->Value(), 50);
	});
	BMessage saved;
	element.SaveState(&saved);
	EXPECT_TRUE(saved.HasRect("window"));
	EXPECT_EQ(saved.GetInt32("velthreshold", -1), 20);
	EXPECT_EQ(saved.GetInt32("velpercent", -1), 50);
	EXPECT_EQ(saved.GetInt32("veloffset", -1), 10);

	element.Close();
	ItemList after;
	after.Midi({Ev(0x90, 1, 100)});
	// After Close a call returns -1 and leaves the events as they were.
	EXPECT_EQ(element.Call("", after), -1);
	EXPECT_EQ(after.events(0), std::vector<MIDISeq>{Ev(0x90, 1, 100)});
}

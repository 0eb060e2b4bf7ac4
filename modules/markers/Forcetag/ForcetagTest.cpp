/*
 * Exercises the Forcetag filter by setting "vlimit" and "mark" through state messages and running
 * MIDI events through its unnamed port. The element remembers marked notes between calls, so each
 * case first sends note-offs for every key and channel the cases use. The last checks show that
 * this memory spans items and calls. The panel tests check that the slider and the mark menu feed
 * the same settings that are saved, and that a closed element returns -1 with its events
 * untouched.
 */
#include <VantrelTest.h>

#include <vantrel/Actions.h>

#include <MenuBar.h>
#include <Window.h>
#include <ZMSlider.h>

using namespace vantrel;
using namespace vantrel::testing;

class ForcetagTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Forcetag", "force");

	void Set(int32 vlimit, int32 mark)
	{
		BMessage state;
		state.AddInt32("vlimit", vlimit);
		state.AddInt32("mark", mark);
		element.SetState(&state);
	}

	// Returns the mark first and vlimit second, each -1 when missing.
	std::pair<int32, int32> Saved()
	{
		BMessage state;
		element.SaveState(&state);
		return {state.GetInt32("mark", -1), state.GetInt32("vlimit", -1)};
	}

	// The marks of each event after one call with all of them.
	std::vector<int> Marks(std::vector<MIDISeq> events)
	{
		size_t n = events.size();
		// Blank slots fill the packet out to 32; only the first n marks are returned.
		events.resize(32, Ev(0));
		ItemList list;
		list.MidiSlots(events);
		EXPECT_EQ(element.Call("", list), 0);
		std::vector<MIDISeq> out = list.snapshot()[0].slots();
		std::vector<int> marks;
		for (size_t i = 0; i < n; i++)
			marks.push_back(out[i].marks);
		return marks;
	}
};

TEST_F(ForcetagTest, RegistrationAndDefaults)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Mark Key Velocity");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Forcetag");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_FILT));
	// With the default limit of 127 no velocity is above it, so a full-velocity note and its
	// note-off both stay unmarked.
	EXPECT_EQ(Saved(), std::make_pair(1, 127));
	EXPECT_EQ(Marks({Ev(0x90, 60, 127), Ev(0x80, 60, 0)}), (std::vector<int>{0, 0}));
}

TEST_F(ForcetagTest, MarksLoudNotesAndTheirEnds)
{
	struct Case {
		const char* name;
		std::vector<MIDISeq> events;
		std::vector<int> marks;
	} cases[] = {
		{"loud note and its note-off", {Ev(0x90, 60, 101), Ev(0x80, 60, 64), Ev(0x80, 60, 64)}, {4, 4, 0}},
		{"velocity-0 note-on ends a note", {Ev(0x90, 60, 127), Ev(0x90, 60, 0)}, {4, 4}},
		{"the limit itself is not above it", {Ev(0x90, 60, 100), Ev(0x80, 60, 0)}, {0, 0}},
		{"another channel's note-off", {Ev(0x90, 60, 120), Ev(0x81, 60, 0), Ev(0x80, 60, 0)}, {4, 0, 4}},
		{"another key's note-off", {Ev(0x95, 60, 120), Ev(0x85, 61, 0), Ev(0x85, 60, 0)}, {4, 0, 4}},
		{"a quiet note-on forgets the loud one", {Ev(0x90, 60, 120), Ev(0x90, 60, 50), Ev(0x80, 60, 0)},
			{4, 0, 0}},
		{"marks already set stay", {Ev(0x90, 60, 120, 0x81), Ev(0x80, 60, 0, 0x10)}, {0x85, 0x14}},
		{"a zero status ends the packet", {Ev(0x90, 60, 120), Ev(0x00, 60, 0), Ev(0x80, 60, 0)}, {4, 0, 0}},
		{"other messages are not looked at", {Ev(0xA0, 60, 120), Ev(0xB0, 60, 120), Ev(0xF0, 60, 120)},
			{0, 0, 0}},
		// A key above 127 is malformed: neither marked nor remembered, and
		// it does not reach the note of key - 128.
		{"malformed key", {Ev(0x90, 200, 120), Ev(0x80, 200, 0), Ev(0x80, 72, 0)}, {0, 0, 0}},
	};
	for (const Case& c : cases) {
		// Mark 4 with a limit of 100, so velocities of 101 and up are marked.
		Set(100, 4);
		// Every case starts with no note sounding: end anything left over.
		std::vector<MIDISeq> offs;
		// Keys 60, 61 and 72 on channels 1, 2 and 6 cover every key and channel the cases use.
		for (int key : {60, 61, 72})
			for (int channel : {0, 1, 5})
				offs.push_back(Ev(0x80 | channel, key, 0));
		Marks(offs);
		EXPECT_EQ(Marks(c.events), c.marks) << c.name;
	}
	// The remembered notes carry over from call to call and packet to packet.
	ItemList list;
	list.Time(0).Midi({Ev(0x93, 40, 110)}).Midi({Ev(0x83, 40, 0)});
	ASSERT_EQ(element.Call("", list), 0);
	EXPECT_EQ(list.events(1), std::vector<MIDISeq>{Ev(0x93, 40, 110, 4)});
	EXPECT_EQ(list.events(2), std::vector<MIDISeq>{Ev(0x83, 40, 0, 4)});
	// Thirty-two slots with no blank one: every slot is read and marked.
	std::vector<MIDISeq> full(32, Ev(0x92, 30, 127));
	EXPECT_EQ(Marks(full), std::vector<int>(32, 4));
}

TEST_F(ForcetagTest, PanelSetsLimitAndMark)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver panel(element);
	panel.Drag("Velocity:", 50);
	panel.Choose("Mark 8");
	EXPECT_EQ(Saved(), std::make_pair(128, 50));
	// Velocity 51 is above the limit of 50 and 50 is not; the note-off for key 60 carries Mark 8,
	// which is saved as 128.
	EXPECT_EQ(Marks({Ev(0x90, 60, 51), Ev(0x90, 61, 50), Ev(0x80, 60, 0)}), (std::vector<int>{128, 0, 128}));
}

TEST_F(ForcetagTest, SavedState)
{
	Set(64, 32);
	EXPECT_EQ(Saved(), std::make_pair(32, 64));
	BMessage markOnly;
	markOnly.AddInt32("mark", 128);
	element.SetState(&markOnly);
	// A state holding only "mark" leaves vlimit at 64.
	EXPECT_EQ(Saved(), std::make_pair(128, 64));
	PanelDriver(element).WithPanel([](BWindow* window) {
		auto* slider = dynamic_cast<ZMSlider*>(window->FindView("Velocity:"));
		auto* bar = dynamic_cast<BMenuBar*>(window->FindView("menu bar"));
		ASSERT_TRUE(slider && bar);
		EXPECT_EQ(slider->Value(), 64);
		EXPECT_STREQ(bar->ItemAt(0)->Label(), "Mark 8");
	});
	element.Close();
	ItemList list;
	list.Midi({Ev(0x90, 60, 127)});
	EXPECT_EQ(element.Call("", list), -1);
	EXPECT_EQ(list.events(0), std::vector<MIDISeq>{Ev(0x90, 60, 127)});
}

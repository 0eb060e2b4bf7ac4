/*
 * Tests the Scaletag element. Select and Saved write and read the twelve "keys" entries and the
 * mark, and Through runs one MIDI item of slots through the port. The cases check which events
 * gain the mark by pitch class, what the panel sets and what a partial restore keeps.
 */
#include <VantrelTest.h>

#include <vantrel/Actions.h>

#include <CheckBox.h>
#include <InputAPI.h>
#include <MenuBar.h>
#include <Window.h>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Pitch-class bits, matching the key number modulo 12: C is 0, E 4, G 7, G# 8.
constexpr uint16 C = 1 << 0, E = 1 << 4, G = 1 << 7, GSharp = 1 << 8;

std::vector<MIDISeq> Pad(std::vector<MIDISeq> events)
{
	events.resize(32, Ev(0));
	return events;
}

}  // namespace

class ScaletagTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Scaletag", "scale");

	void Select(uint16 keys, int32 mark)
	{
		BMessage state;
		for (int p = 0; p < 12; p++)
			state.AddBool("keys", (keys >> p) & 1);
		state.AddInt32("mark", mark);
		element.SetState(&state);
	}

	std::pair<int32, uint32> Saved()
	{
		BMessage state;
		element.SaveState(&state);
		uint32 keys = 0;
		bool on;
		int32 p = 0;
		for (; state.FindBool("keys", p, &on) == B_OK; p++)
			keys |= uint32(on) << p;
		// Saving writes exactly 12 entries, one per pitch class.
		EXPECT_EQ(p, 12);
		return {state.GetInt32("mark", -1), keys};
	}

	std::vector<MIDISeq> Through(const std::vector<MIDISeq>& slots)
	{
		ItemList list;
		list.MidiSlots(slots);
		EXPECT_EQ(element.Call("", list), 0);
		return list.snapshot()[0].slots();
	}
};

TEST_F(ScaletagTest, RegistrationAndDefaults)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Mark Notes of the Scale");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Scaletag");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_FILT));
	// Defaults: Mark 1 and no pitch class selected.
	EXPECT_EQ(Saved(), std::make_pair(1, 0u));
	// Nothing is selected: nothing is marked.
	std::vector<MIDISeq> notes = Pad({Ev(0x90, 60, 64), Ev(0x80, 0, 0)});
	EXPECT_EQ(Through(notes), notes);
}

TEST_F(ScaletagTest, MarksNotesOfTheSelectedPitchClasses)
{
	// Each case selects its keys with mark 2 and expects the event to gain 2 exactly when marked
	// is set.
	struct Case {
		const char* name;
		uint16 keys;
		MIDISeq event;
		bool marked;
	} cases[] = {
		{"C 0", C | E | G, Ev(0x90, 0, 64), true},
		{"C 60 note-off", C | E | G, Ev(0x85, 60, 64), true},
		{"E 64 velocity 0", C | E | G, Ev(0x9F, 64, 0), true},
		{"G 67", C | E | G, Ev(0x90, 67, 1), true},
		{"127 is a G", C | E | G, Ev(0x90, 127, 1), true},
		{"C# 61", C | E | G, Ev(0x90, 61, 64), false},
		{"controller 60", C | E | G, Ev(0xB0, 60, 64), false},
		{"poly touch 60", C | E | G, Ev(0xA0, 60, 64), false},
		{"zero status is a note-off", C, Ev(0x00, 60, 1), true},
		{"key 200 counts as unsigned, a G#", GSharp, Ev(0x90, 200, 1), true},
		{"key 204 is a C", GSharp, Ev(0x90, 204, 1), false},
	};
	for (const Case& c : cases) {
		Select(c.keys, 2);
		MIDISeq out = c.event;
		if (c.marked)
			out.marks |= 2;
		// For example 127 % 12 is 7, a G; 200 % 12 is 8, a G#; 204 % 12 is 0, a C outside the set.
		// The zero-status event is not blank, so it counts as a note-off on key 60.
		EXPECT_EQ(Through(Pad({c.event}))[0], out) << c.name;
	}
	// Marks already set stay; an all-zero event ends the packet; every
	// 'MIDI' item is scanned, all 32 events of a full one.
	Select(C, 4);
	ItemList list;
	list.Time(3)
		.MidiSlots(Pad({Ev(0x90, 12, 9, 0x81), Ev(0), Ev(0x90, 12, 9)}))
		.MidiSlots(std::vector<MIDISeq>(32, Ev(0x80, 48, 0)));
	ASSERT_EQ(element.Call("", list), 0);
	// The 0x81 already set gains 4 to give 0x85, and the blank event leaves the key-12 note after
	// it unmarked.
	EXPECT_EQ(list.snapshot()[1].slots(), Pad({Ev(0x90, 12, 9, 0x85), Ev(0), Ev(0x90, 12, 9)}));
	// Key 48 is a C, so all 32 note-offs of the full item are marked.
	EXPECT_EQ(list.snapshot()[2].slots(), std::vector<MIDISeq>(32, Ev(0x80, 48, 0, 4)));
}

TEST_F(ScaletagTest, PanelChoosesKeysAndMark)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver panel(element);
	panel.Click("E");
	panel.Click("A#Bb");
	panel.Choose("Mark 8");
	// A#Bb is bit 10, and Mark 8 is saved as 128.
	EXPECT_EQ(Saved(), std::make_pair(128, uint32(E | (1 << 10))));
	// Key 70 is an A#, 71 a B and 4 an E.
	std::vector<MIDISeq> out = Through(Pad({Ev(0x90, 70, 64), Ev(0x90, 71, 64), Ev(0x90, 4, 64)}));
	EXPECT_EQ(out[0], Ev(0x90, 70, 64, 128));
	EXPECT_EQ(out[1], Ev(0x90, 71, 64));
	EXPECT_EQ(out[2], Ev(0x90, 4, 64, 128));
	panel.Click("E");
	EXPECT_EQ(Saved().second, uint32(1 << 10));
}

TEST_F(ScaletagTest, SavedStateChangesOnlyTheKeysGiven)
{
	Select(0x0FF0, 16);
	BMessage three;
	three.AddBool("keys", true);
	three.AddBool("keys", false);
	three.AddBool("keys", true);
	element.SetState(&three);
	// The three entries rewrite bits 0 to 2 as 1, 0, 1, and bits 4 to 11 stay, giving 0x0FF5; the
	// mark stays 16.
	EXPECT_EQ(Saved(), std::make_pair(16, 0x0FF5u));
	PanelDriver(element).WithPanel([](BWindow* window) {
		BMenuBar* bar = dynamic_cast<BMenuBar*>(window->FindView("menu bar"));
		ASSERT_NE(bar, nullptr);
		// Mark value 16 shows as Mark 5; D is bit 2, set, and C#Db is bit 1, cleared.
		EXPECT_STREQ(bar->ItemAt(0)->Label(), "Mark 5");
		BCheckBox* d = dynamic_cast<BCheckBox*>(platform_input::FindControl(window, "D"));
		BCheckBox* cSharp = dynamic_cast<BCheckBox*>(platform_input::FindControl(window, "C#Db"));
		ASSERT_TRUE(d && cSharp);
		EXPECT_EQ(d->Value(), 1);
		EXPECT_EQ(cSharp->Value(), 0);
	});
	element.Close();
	ItemList list;
	list.Midi({Ev(0x90, 64, 64)});
	// Key 64 is a selected E, yet the closed element returns -1 and leaves the event unmarked.
	EXPECT_EQ(element.Call("", list), -1);
	EXPECT_EQ(list.events(0), std::vector<MIDISeq>{Ev(0x90, 64, 64)});
}

/*
 * Drives a Lanetag element through its port and its panel. Set and Save write and read the saved
 * state. Through passes one MIDI item of 32 slots and returns them. Lights reads the channel
 * boxes' colours. The tests check which events gain the mark, when lights turn on and off with and
 * without Notes Only, a count shared by two calling threads, the panel's controls and a partial
 * restore, and the -1 return once closed.
 */
#include <VantrelTest.h>

#include <vantrel/Actions.h>

#include <CheckBox.h>
#include <InputAPI.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <Window.h>

#include <string>
#include <thread>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Fills the rest of a packet's 32 slots with all-zero events, the form Through returns, so
// expected and actual slots compare whole.
std::vector<MIDISeq> Pad(std::vector<MIDISeq> events)
{
	events.resize(32, Ev(0));
	return events;
}

// The saved state as read back; count is how many "channels" entries were found, 16 for the
// defaults and a full restore.
struct Saved {
	int32 mark = -1;
	bool notesOnly = false;
	uint32 channels = 0;
	int32 count = 0;
	bool operator==(const Saved&) const = default;
};

}  // namespace

class LanetagTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Lanetag", "lane");

	// Entry c carries bit c, so 1 << 9 selects the box labelled 10, which marks status low nibble
	// 9.
	void Set(uint16 channels, int32 mark, bool notesOnly)
	{
		BMessage state;
		for (int c = 0; c < 16; c++)
			state.AddBool("channels", (channels >> c) & 1);
		state.AddInt32("mark", mark);
		state.AddBool("notesonly", notesOnly);
		element.SetState(&state);
	}

	Saved Save()
	{
		BMessage state;
		element.SaveState(&state);
		Saved saved{state.GetInt32("mark", -1), state.GetBool("notesonly", false), 0, 0};
		bool on;
		// Stops at the first missing index, so count tells how many entries were saved.
		for (; state.FindBool("channels", saved.count, &on) == B_OK; saved.count++)
			saved.channels |= uint32(on) << saved.count;
		return saved;
	}

	std::vector<MIDISeq> Through(const std::vector<MIDISeq>& events)
	{
		ItemList list;
		list.MidiSlots(Pad(events));
		EXPECT_EQ(element.Call("", list), 0);
		return list.snapshot()[0].slots();
	}

	// The channels whose light is on, as bits, once the panel has handled
	// everything posted to it.
	uint32 Lights()
	{
		PanelDriver panel(element);
		panel.Sync();
		uint32 lit = 0;
		panel.WithPanel([&](BWindow* window) {
			for (int c = 0; c < 16; c++) {
				// Boxes are found by label, 1 to 16; box c + 1 gives bit c of the result.
				std::string label = std::to_string(c + 1);
				BView* box = platform_input::FindControl(window, label.c_str());
				ASSERT_NE(box, nullptr) << label;
				rgb_color color = box->ViewColor();
				// Yellow is the lit colour; any other box must be the idle white, so a third
				// colour fails the test.
				if (color == rgb_color{255, 255, 0, 255})
					lit |= 1u << c;
				else
					EXPECT_EQ(color, (rgb_color{255, 255, 255, 255})) << label;
			}
		});
		return lit;
	}
};

TEST_F(LanetagTest, RegistrationAndDefaults)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Mark Selected Channels");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Lanetag");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_FILT));
	// Defaults: Mark 1, Notes Only off, no channel selected, all 16 channel entries saved.
	EXPECT_EQ(Save(), (Saved{1, false, 0, 16}));
	PanelDriver(element).WithPanel([](BWindow* window) { EXPECT_STREQ(window->Title(), "Lanetag"); });
}

TEST_F(LanetagTest, MarksTheSelectedChannels)
{
	Set(1 << 9, 2, false);
	// Nibble 9 is selected: its note, controller and pitch bend gain mark 2, and the controller's
	// 0x80 becomes 0x82; nibble 8 and the 0xF8 system message stay.
	EXPECT_EQ(Through({Ev(0x99, 60, 64), Ev(0x98, 60, 64), Ev(0xF8), Ev(0xB9, 7, 1, 0x80), Ev(0xE9, 0, 64)}),
		Pad({Ev(0x99, 60, 64, 2), Ev(0x98, 60, 64), Ev(0xF8), Ev(0xB9, 7, 1, 0x82), Ev(0xE9, 0, 64, 2)}));
	// A zero status byte ends the packet, whatever the other bytes.
	Set(0x0001, 1, false);
	EXPECT_EQ(Through({Ev(0x90, 1, 1), Ev(0x00, 1, 1), Ev(0x90, 2, 2)}),
		Pad({Ev(0x90, 1, 1, 1), Ev(0x00, 1, 1), Ev(0x90, 2, 2)}));
	// Item 0 is a time item and is skipped; item 1 is a full packet, so all 32 events are marked,
	// and item 2's program change is marked too.
	ItemList list;
	list.Time(0).MidiSlots(std::vector<MIDISeq>(32, Ev(0x90, 5, 5))).MidiSlots(Pad({Ev(0xC0, 3)}));
	ASSERT_EQ(element.Call("", list), 0);
	EXPECT_EQ(list.snapshot()[1].slots(), std::vector<MIDISeq>(32, Ev(0x90, 5, 5, 1)));
	EXPECT_EQ(list.snapshot()[2].slots(), Pad({Ev(0xC0, 3, 0, 1)}));
}

TEST_F(LanetagTest, LightsOnlyOnceThePanelHasBeenShown)
{
	// Nothing selected: nothing marked, but messages are seen.
	Through({Ev(0x90, 60, 64), Ev(0xC3, 1)});
	ASSERT_EQ(element.ShowPanel(), 0);
	EXPECT_EQ(Lights(), 0u);
	// The calls before were not counted: channel 1 lights now.
	EXPECT_EQ(Through({Ev(0x90, 60, 64), Ev(0xF8), Ev(0xBF, 1, 1)}), Pad({Ev(0x90, 60, 64), Ev(0xF8), Ev(0xBF, 1, 1)}));
	// Bit 0 is the 0x90 on channel 1 and bit 15 the 0xBF controller on channel 16; the 0xF8 lights
	// nothing.
	EXPECT_EQ(Lights(), 0x8001u);
	// Without notes only lights stay, even after note-offs.
	Through({Ev(0x80, 60, 0), Ev(0x8F, 1, 0)});
	EXPECT_EQ(Lights(), 0x8001u);
	// RESET turns all off and clears the counts.
	PanelDriver(element).Choose("RESET");
	EXPECT_EQ(Lights(), 0u);
	Through({Ev(0x90, 60, 64)});
	// The counts are back at 0, so this note-on posts channel 1's light again.
	EXPECT_EQ(Lights(), 0x0001u);
}

TEST_F(LanetagTest, NotesOnlyLightsWhileNotesSound)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver panel(element);
	panel.Choose("Notes Only");
	EXPECT_TRUE(Save().notesOnly);
	// A controller leaves the count alone, and a note-on of velocity 0 acts as a note-off, which
	// finds the count at 0 and does nothing.
	Through({Ev(0xB0, 7, 1), Ev(0x90, 60, 0)});
	EXPECT_EQ(Lights(), 0u) << "only sounding notes count";
	Through({Ev(0x90, 60, 64), Ev(0x90, 62, 64)});
	Through({Ev(0x80, 60, 0)});
	// Two keys sounded and one stopped: the count is 1, so channel 1 stays lit.
	EXPECT_EQ(Lights(), 1u);
	Through({Ev(0x90, 62, 0)});
	EXPECT_EQ(Lights(), 0u);
	// A further note-off changes nothing: the next note-on lights again.
	Through({Ev(0x80, 62, 0)});
	Through({Ev(0x90, 62, 64)});
	EXPECT_EQ(Lights(), 1u);
	panel.Choose("Notes Only");
	EXPECT_FALSE(Save().notesOnly);
	panel.WithPanel([](BWindow* window) {
		BMenuBar* bar = dynamic_cast<BMenuBar*>(window->FindView("menu bar"));
		ASSERT_NE(bar, nullptr);
		// Submenu 1 is Options, where item 1 is Notes Only after RESET; the second choice cleared
		// its check.
		EXPECT_FALSE(bar->SubmenuAt(1)->ItemAt(1)->IsMarked());
	});
}

TEST_F(LanetagTest, LightsFollowNotesFromSeveralThreads)
{
	Set(0, 1, true);
	ASSERT_EQ(element.ShowPanel(), 0);
	auto play = [this](int key) {
		for (int i = 0; i < 200; i++) {
			ItemList list;
			list.Midi({Ev(0x93, key, 64)});
			element.Call("", list);
			ItemList off;
			off.Midi({Ev(0x83, key, 0)});
			element.Call("", off);
		}
	};
	// Both threads change channel 4's one count; 200 note-on and note-off pairs each must bring it
	// back to exactly 0.
	std::thread a(play, 60), b(play, 61);
	a.join();
	b.join();
	EXPECT_EQ(Lights(), 0u);
	Through({Ev(0x93, 1, 1)});
	// The count stopped at 0, not below, so one note-on on channel 4 lights bit 3.
	EXPECT_EQ(Lights(), 1u << 3);
}

TEST_F(LanetagTest, PanelAndSavedState)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver panel(element);
	panel.Click("10");
	panel.Click("1");
	panel.Choose("Mark 3");
	// Boxes 1 and 10 set bits 0 and 9; Mark 3 is saved as its bit value, 4.
	EXPECT_EQ(Save(), (Saved{4, false, 0x0201, 16}));
	EXPECT_EQ(Through({Ev(0x99, 1, 1), Ev(0x91, 1, 1)}), Pad({Ev(0x99, 1, 1, 4), Ev(0x91, 1, 1)}));
	panel.Click("10");
	EXPECT_EQ(Save().channels, 0x0001u);

	Set(0x8000, 128, true);
	EXPECT_EQ(Save(), (Saved{128, true, 0x8000, 16}));
	// "channels" values are read while present; the rest stay.
	BMessage two;
	two.AddBool("channels", false);
	two.AddBool("channels", true);
	element.SetState(&two);
	// The two entries rewrite bits 0 and 1 only; bit 15, the mark and Notes Only keep what the
	// previous Set gave.
	EXPECT_EQ(Save(), (Saved{128, true, 0x8002, 16}));
	panel.WithPanel([](BWindow* window) {
		BMenuBar* bar = dynamic_cast<BMenuBar*>(window->FindView("menu bar"));
		ASSERT_NE(bar, nullptr);
		EXPECT_STREQ(bar->ItemAt(0)->Label(), "Mark 8");
		EXPECT_TRUE(bar->SubmenuAt(1)->ItemAt(1)->IsMarked());
		auto* two = dynamic_cast<BCheckBox*>(platform_input::FindControl(window, "2"));
		auto* one = dynamic_cast<BCheckBox*>(platform_input::FindControl(window, "1"));
		ASSERT_TRUE(one && two);
		EXPECT_EQ(one->Value(), 0);
		EXPECT_EQ(two->Value(), 1);
	});

	element.Close();
	ItemList list;
	list.Midi({Ev(0x9F, 1, 1)});
	// Channel 16 is still selected, yet the closed element returns -1 and leaves the event
	// unmarked.
	EXPECT_EQ(element.Call("", list), -1);
	EXPECT_EQ(list.events(0), std::vector<MIDISeq>{Ev(0x9F, 1, 1)});
}

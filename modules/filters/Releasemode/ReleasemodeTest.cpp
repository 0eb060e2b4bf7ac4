/*
 * Drives the Releasemode element through a test Runtime, which opens a fresh element for each
 * test, so every test starts in "True Note Off". Through sends one MIDI item to the port and
 * returns its events. MarkedMode and SavedMode read the mode back from the panel's menu and from a
 * saved state. The tests check the module's registration, the rewriting in both modes with the
 * mode set through SetState, non-MIDI, empty and full packets, behaviour after Close, and how the
 * menu and the saved state follow each other.
 */
#include <VantrelTest.h>

#include <vantrel/Actions.h>

#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <Window.h>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// The label of the marked item of the panel's mode menu.
std::string MarkedMode(Element& element)
{
	// Stays empty if no item is marked, so the caller's comparison fails instead of crashing.
	std::string marked;
	PanelDriver(element).WithPanel([&](BWindow* window) {
		// Found by the name the panel's constructor gives its menu bar.
		auto* bar = dynamic_cast<BMenuBar*>(window->FindView("menu bar"));
		ASSERT_NE(bar, nullptr);
		// The bar's only submenu is the mode pop-up.
		BMenu* menu = bar->SubmenuAt(0);
		ASSERT_NE(menu, nullptr);
		if (BMenuItem* item = menu->FindMarked())
			marked = item->Label();
		// Holds because the pop-up labels itself from its marked item.
		EXPECT_EQ(marked, bar->ItemAt(0)->Label());  // the menu's title follows the mark
	});
	return marked;
}

int32 SavedMode(Element& element)
{
	BMessage state;
	element.SaveState(&state);
	// The saved state also carries the panel's window frame besides the mode.
	EXPECT_TRUE(state.HasRect("window"));
	// -1 stands for a missing key, so it cannot be mistaken for a saved 0.
	return state.GetInt32("truereleaser", -1);
}

}  // namespace

class ReleasemodeTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Releasemode");

	std::vector<MIDISeq> Through(const std::vector<MIDISeq>& events)
	{
		ItemList list;
		list.Midi(events);
		// 0 is the port's result for a processed call.
		EXPECT_EQ(element.Call("", list), 0);
		return list.events(0);
	}
};

TEST_F(ReleasemodeTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Note On to Note Off");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Releasemode");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_FILT));
	// The panel hook is set and no load-complete hook is registered.
	EXPECT_NE(module.panel, nullptr);
	EXPECT_EQ(module.loadComplete, nullptr);
}

TEST_F(ReleasemodeTest, RewritesReleasesToTheChosenStyle)
{
	// Covers velocity-0 note-ons with and without marks, note-offs with velocities 10 and 64, a
	// sounding note-on, a controller, poly aftertouch and a clock byte. In each mode only the
	// releases of the other style change.
	const std::vector<MIDISeq> in = {Ev(0x93, 60, 0, 0x21), Ev(0x83, 60, 10, 0x02), Ev(0x93, 60, 90, 0x04),
		Ev(0x85, 40, 64, 0x08), Ev(0x95, 40, 0), Ev(0xB0, 7, 0), Ev(0xA2, 5, 0), Ev(0xF8)};
	// "True Note Off" (the default): velocity-0 note-ons become note-offs
	// with release velocity 64; marks and keys stay.
	EXPECT_EQ(Through(in), (std::vector<MIDISeq>{Ev(0x83, 60, 64, 0x21), Ev(0x83, 60, 10, 0x02),
		Ev(0x93, 60, 90, 0x04), Ev(0x85, 40, 64, 0x08), Ev(0x85, 40, 64), Ev(0xB0, 7, 0), Ev(0xA2, 5, 0),
		Ev(0xF8)}));
	// "Zero Note On": note-offs become velocity-0 note-ons.
	BMessage state;
	// 0 selects "Zero Note On" without opening the panel. Both note-offs become velocity-0
	// note-ons, so Ev(0x83, 60, 10) comes out as Ev(0x93, 60, 0).
	state.AddInt32("truereleaser", 0);
	element.SetState(&state);
	EXPECT_EQ(Through(in), (std::vector<MIDISeq>{Ev(0x93, 60, 0, 0x21), Ev(0x93, 60, 0, 0x02),
		Ev(0x93, 60, 90, 0x04), Ev(0x95, 40, 0, 0x08), Ev(0x95, 40, 0), Ev(0xB0, 7, 0), Ev(0xA2, 5, 0),
		Ev(0xF8)}));
}

TEST_F(ReleasemodeTest, OtherItemsFullPacketsAndClosing)
{
	ItemList list;
	// A time item followed by a text line; item 1 is the line, which comes back unchanged.
	list.Time(3).Line("x\n");
	EXPECT_EQ(element.Call("", list), 0);
	EXPECT_EQ(list.snapshot()[1].text(), "x\n");
	ItemList none;
	// An empty list is still a successful call.
	EXPECT_EQ(element.Call("", none), 0);

	// 32 filled slots make a packet with no terminator. All 32 are rewritten, from 0x9A with
	// velocity 0 to 0x8A with velocity 64, and the 0x80 marks are kept.
	std::vector<MIDISeq> slots(32, Ev(0x9A, 1, 0, 0x80));
	ItemList full;
	full.MidiSlots(slots);
	ASSERT_EQ(element.Call("", full), 0);
	EXPECT_EQ(full.snapshot()[0].slots(), std::vector<MIDISeq>(32, Ev(0x8A, 1, 64, 0x80)));

	element.Close();
	ItemList after;
	after.Midi({Ev(0x90, 1, 0)});
	// Once closed, the port reports -1 and the velocity-0 note-on is left as it was.
	EXPECT_EQ(element.Call("", after), -1);
	EXPECT_EQ(after.events(0), std::vector<MIDISeq>{Ev(0x90, 1, 0)});
}

TEST_F(ReleasemodeTest, MenuChoosesTheModeAndStateFollows)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	EXPECT_EQ(MarkedMode(element), "True Note Off");
	EXPECT_EQ(SavedMode(element), 1);
	// The menu choice reaches the element directly: the next saved state holds 0.
	PanelDriver(element).Choose("Zero Note On");
	EXPECT_EQ(SavedMode(element), 0);
	EXPECT_EQ(MarkedMode(element), "Zero Note On");
	// In the new mode a note-off with velocity 5 comes out as a velocity-0 note-on.
	EXPECT_EQ(Through({Ev(0x80, 1, 5)}), std::vector<MIDISeq>{Ev(0x90, 1, 0)});

	// A saved mode marks its item; a state without the key changes nothing.
	BMessage on;
	on.AddInt32("truereleaser", 7);
	// With the panel open, restoring a state also moves the menu's mark, as the check after it
	// expects.
	element.SetState(&on);
	EXPECT_EQ(MarkedMode(element), "True Note Off");
	EXPECT_EQ(SavedMode(element), 1);
	BMessage empty;
	// A state without the key leaves the mode at 1.
	element.SetState(&empty);
	EXPECT_EQ(SavedMode(element), 1);
}

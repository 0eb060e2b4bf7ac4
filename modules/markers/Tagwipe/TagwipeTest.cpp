/*
 * Tests drive the Tagwipe element through a test Runtime. The fixture opens one element; Clear
 * writes the set of marks to remove as eight booleans, Saved reads it back as a bitmask, and
 * Through runs one packet of MIDI slots through the filter port. The tests check registration, the
 * default that clears all eight marks, clearing only chosen bits, the panel's check boxes, partial
 * state, and refusal once the element is closed.
 */
#include <VantrelTest.h>

#include <vantrel/Actions.h>

#include <CheckBox.h>
#include <InputAPI.h>
#include <Window.h>

#include <string>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Fills the vector out to 32 slots with all-zero events, so expected and delivered slot vectors
// always compare at the same length.
std::vector<MIDISeq> Pad(std::vector<MIDISeq> events)
{
	events.resize(32, Ev(0));
	return events;
}

}  // namespace

class TagwipeTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Tagwipe", "wipe");

	// Bit i of set becomes the i-th "marks" boolean. For example, 0x81 writes true, six falses,
	// then true, which selects Mark 1 and Mark 8.
	void Clear(uint8 set)
	{
		BMessage state;
		for (int i = 0; i < 8; i++)
			state.AddBool("marks", (set >> i) & 1);
		element.SetState(&state);
	}

	// Rebuilds the mask from the booleans in order and stops at the first missing index; the check
	// that exactly eight were saved catches a short or long list.
	uint32 Saved()
	{
		BMessage state;
		element.SaveState(&state);
		uint32 set = 0;
		bool on;
		int32 i = 0;
		for (; state.FindBool("marks", i, &on) == B_OK; i++)
			set |= uint32(on) << i;
		EXPECT_EQ(i, 8);
		return set;
	}

	// Expects the port call to return 0, and returns the slots of the first delivered item.
	std::vector<MIDISeq> Through(const std::vector<MIDISeq>& slots)
	{
		ItemList list;
		list.MidiSlots(slots);
		EXPECT_EQ(element.Call("", list), 0);
		return list.snapshot()[0].slots();
	}
};

TEST_F(TagwipeTest, RegistrationAndDefaultClearsEveryMark)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Mark MIDI Messages");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Tagwipe");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_FILT));
	EXPECT_EQ(Saved(), 0xFFu);
	// Under the default 0xFF, every mark is cleared: on a note, on a system message, and on a
	// zero-status event whose other bytes are set, which therefore does not end the packet.
	EXPECT_EQ(Through(Pad({Ev(0x90, 60, 64, 0xFF), Ev(0xF8, 0, 0, 0x81), Ev(0x00, 1, 0, 0x10)})),
		Pad({Ev(0x90, 60, 64), Ev(0xF8), Ev(0x00, 1, 0)}));
}

TEST_F(TagwipeTest, ClearsOnlyTheChosenMarks)
{
	struct Case {
		uint8 clear;
		std::vector<MIDISeq> in, out;
	} cases[] = {
		{0x02, {Ev(0x90, 60, 64, 0x03), Ev(0xF0, 0, 0, 0x02), Ev(0xB0, 7, 1, 0x01)},
			{Ev(0x90, 60, 64, 0x01), Ev(0xF0), Ev(0xB0, 7, 1, 0x01)}},
		{0x00, {Ev(0x90, 60, 64, 0xFF)}, {Ev(0x90, 60, 64, 0xFF)}},
		{0x81, {Ev(0xE0, 0, 64, 0xFF)}, {Ev(0xE0, 0, 64, 0x7E)}},
		// An all-zero event ends the packet: what follows is not touched.
		{0xFF, {Ev(0), Ev(0x90, 1, 1, 0xFF)}, {Ev(0), Ev(0x90, 1, 1, 0xFF)}},
	};
	for (const Case& c : cases) {
		Clear(c.clear);
		// For example, clear 0x02 turns marks 0x03 into 0x01, and clear 0x81 turns 0xFF into 0x7E.
		EXPECT_EQ(Through(Pad(c.in)), Pad(c.out)) << "clear set " << int(c.clear);
	}
	Clear(0xFF);
	ItemList list;
	// The time item takes index 0, so the MIDI items are at 1 and 2; the first is a full 32-slot
	// packet with no all-zero end, and every slot of it is cleared.
	list.Time(1).MidiSlots(std::vector<MIDISeq>(32, Ev(0x80, 1, 1, 0x55))).MidiSlots(Pad({Ev(0xC0, 1, 0, 4)}));
	ASSERT_EQ(element.Call("", list), 0);
	EXPECT_EQ(list.snapshot()[1].slots(), std::vector<MIDISeq>(32, Ev(0x80, 1, 1)));
	EXPECT_EQ(list.snapshot()[2].slots(), Pad({Ev(0xC0, 1)}));
}

TEST_F(TagwipeTest, PanelBoxesChooseTheMarks)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver panel(element);
	panel.Click("Mark 1");
	panel.Click("Mark 8");
	// Clicking turns off boxes that start checked: 0xFF without bits 0 and 7 is 0x7E. An event
	// marked 0xFF then keeps only 0x81.
	EXPECT_EQ(Saved(), 0x7Eu);
	EXPECT_EQ(Through(Pad({Ev(0x90, 60, 64, 0xFF)}))[0], Ev(0x90, 60, 64, 0x81));
	panel.Click("Mark 8");
	EXPECT_EQ(Saved(), 0xFEu);
}

TEST_F(TagwipeTest, SavedStateAndPanelAgree)
{
	Clear(0x05);
	EXPECT_EQ(Saved(), 0x05u);
	// Three values change bits 0 to 2 and keep the others.
	BMessage three;
	three.AddBool("marks", false);
	three.AddBool("marks", true);
	three.AddBool("marks", false);
	element.SetState(&three);
	// Starting from 0x05, bits 0 to 2 become 0, 1, 0, and the higher bits were already zero,
	// giving 0x02.
	EXPECT_EQ(Saved(), 0x02u);
	PanelDriver(element).WithPanel([](BWindow* window) {
		uint32 shown = 0;
		for (int n = 1; n <= 8; n++) {
			std::string label = "Mark " + std::to_string(n);
			BView* view = platform_input::FindControl(window, label.c_str());
			BCheckBox* box = dynamic_cast<BCheckBox*>(view);
			ASSERT_NE(box, nullptr) << label;
			// Bit n - 1 of shown is taken from the box labelled "Mark n", the same order Clear
			// uses.
			shown |= uint32(box->Value() != 0) << (n - 1);
		}
		EXPECT_EQ(shown, 0x02u);
	});
	// After Close, the call returns -1 and the event keeps its mark 2 untouched.
	element.Close();
	ItemList list;
	list.Midi({Ev(0x90, 60, 64, 2)});
	EXPECT_EQ(element.Call("", list), -1);
	EXPECT_EQ(list.events(0), std::vector<MIDISeq>{Ev(0x90, 60, 64, 2)});
}

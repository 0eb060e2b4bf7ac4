/*
 * Tests the Tagroll element by passing mark bytes on note-ons through its port. Set and Saved
 * write and read the range, prime and recycle entries, and Shift returns each byte as it leaves.
 * The cases trace the register for several ranges, which events are reached, the panel's controls
 * and how a restored range reaches the mask.
 */
#include <VantrelTest.h>

#include <vantrel/Actions.h>

#include <CheckBox.h>
#include <Window.h>
#include <ZMSlider.h>

using namespace vantrel;
using namespace vantrel::testing;

class TagrollTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Tagroll", "roll");

	void Set(int32 range, bool prime, bool recycle)
	{
		BMessage state;
		state.AddInt32("range", range);
		state.AddBool("prime", prime);
		state.AddBool("recycle", recycle);
		element.SetState(&state);
	}

	std::tuple<int32, bool, bool> Saved()
	{
		BMessage state;
		element.SaveState(&state);
		return {state.GetInt32("range", -1), state.GetBool("prime", false), state.GetBool("recycle", false)};
	}

	// The marks each of these marks bytes leaves with.
	std::vector<int> Shift(const std::vector<int>& marks)
	{
		std::vector<MIDISeq> slots;
		for (int m : marks)
			slots.push_back(Ev(0x90, 60, 64, m));
		// Blank events fill the 32 slots, so only the given events are shifted.
		slots.resize(32, Ev(0));
		ItemList list;
		list.MidiSlots(slots);
		EXPECT_EQ(element.Call("", list), 0);
		std::vector<int> out;
		std::vector<MIDISeq> result = list.snapshot()[0].slots();
		for (size_t i = 0; i < marks.size(); i++)
			out.push_back(result[i].marks);
		return out;
	}
};

TEST_F(TagrollTest, RegistrationAndDefaults)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Mark MIDI Messages");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Tagroll");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_FILT));
	EXPECT_EQ(Saved(), std::make_tuple(8, false, false));
	// Range 8: every mark moves up and Mark 8 falls off.
	EXPECT_EQ(Shift({0x01, 0x80, 0x81, 0x00, 0x55}), (std::vector<int>{0x02, 0x00, 0x02, 0x00, 0xAA}));
}

TEST_F(TagrollTest, ShiftsWithinTheRegister)
{
	// With range r the register is the low r marks and its top mark is bit r - 1. Range 3 with
	// recycle: 0x0C has 4 inside, which returns as 1 while 8 stays, giving 0x09. Range 2 with
	// prime: 0x04 has nothing inside, so it gains 1 to give 0x05.
	struct Case {
		int32 range;
		bool prime, recycle;
		std::vector<int> in, out;
	} cases[] = {
		{3, false, false, {0x01, 0x05, 0x00, 0x09}, {0x02, 0x02, 0x00, 0x0A}},
		{3, false, true, {0x05, 0x04, 0x0C}, {0x03, 0x01, 0x09}},
		{3, true, false, {0x00, 0x08, 0x04}, {0x01, 0x09, 0x00}},
		{1, true, false, {0x00, 0x01, 0xF0, 0xF1}, {0x01, 0x00, 0xF1, 0xF0}},
		{1, true, true, {0x00, 0x01, 0xFE}, {0x01, 0x01, 0xFF}},
		{1, false, false, {0x01, 0xFF}, {0x00, 0xFE}},
		{8, false, true, {0x80, 0x81, 0xFF}, {0x01, 0x03, 0xFF}},
		{2, true, false, {0x04, 0x02, 0x0A}, {0x05, 0x00, 0x08}},
	};
	for (const Case& c : cases) {
		Set(c.range, c.prime, c.recycle);
		EXPECT_EQ(Shift(c.in), c.out) << "range " << c.range << (c.prime ? " prime" : "")
									  << (c.recycle ? " recycle" : "");
	}
}

TEST_F(TagrollTest, EveryEventOfEveryPacketAndNothingPastTheEnd)
{
	Set(8, true, false);
	// Every event kind is shifted, so the 0xF8 system events move from 1 to 2.
	std::vector<MIDISeq> full(32, Ev(0xF8, 0, 0, 0x01));
	std::vector<MIDISeq> ended = {Ev(0x00, 3, 0), Ev(0), Ev(0xB0, 1, 1, 0x01)};
	ended.resize(32, Ev(0));
	ItemList list;
	list.Time(5).MidiSlots(full).MidiSlots(ended);
	ASSERT_EQ(element.Call("", list), 0);
	Delivery out = list.snapshot();
	EXPECT_EQ(out[1].slots(), std::vector<MIDISeq>(32, Ev(0xF8, 0, 0, 0x02)));
	// The zero-status event is not blank and, with prime, gains Mark 1; the blank event ends the
	// packet, so the 0x01 after it stays.
	std::vector<MIDISeq> expected = {Ev(0x00, 3, 0, 0x01), Ev(0), Ev(0xB0, 1, 1, 0x01)};
	expected.resize(32, Ev(0));
	EXPECT_EQ(out[2].slots(), expected);
	element.Close();
	// Closed, nothing changes: item 1 keeps the 0x02 from the first call instead of shifting
	// again.
	EXPECT_EQ(element.Call("", list), -1);
	EXPECT_EQ(list.snapshot()[1].slots(), std::vector<MIDISeq>(32, Ev(0xF8, 0, 0, 0x02)));
}

TEST_F(TagrollTest, PanelSetsRangePrimeAndRecycle)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver panel(element);
	panel.Drag("Range", 3);
	panel.Click("Recycle");
	EXPECT_EQ(Saved(), std::make_tuple(3, false, true));
	// Range 3 with recycle: 0x05 moves 1 to 2 and brings 4 back as 1, giving 0x03.
	EXPECT_EQ(Shift({0x05}), std::vector<int>{0x03});
	panel.Click("Prime");
	panel.Click("Recycle");
	EXPECT_EQ(Saved(), std::make_tuple(3, true, false));
	// Prime alone: 0x08 lies above the register and stays, and the empty register gains Mark 1.
	EXPECT_EQ(Shift({0x08}), std::vector<int>{0x09});
}

TEST_F(TagrollTest, SavedRangeReachesTheRegister)
{
	// The loaded range passes through the slider, which derives the mask.
	Set(2, false, true);
	EXPECT_EQ(Saved(), std::make_tuple(2, false, true));
	// Range 2 with recycle: 0x02 is the top mark and returns as 1; 0x05 moves 1 to 2 and keeps 4,
	// which lies above the register.
	EXPECT_EQ(Shift({0x02, 0x05}), (std::vector<int>{0x01, 0x06}));
	PanelDriver(element).WithPanel([](BWindow* window) {
		auto* slider = dynamic_cast<ZMSlider*>(window->FindView("Range"));
		auto* recycle = dynamic_cast<BCheckBox*>(window->FindView("Recycle"));
		ASSERT_TRUE(slider && recycle);
		EXPECT_EQ(slider->Value(), 2);
		EXPECT_EQ(recycle->Value(), 1);
	});
	// A range outside 1 to 8 ends at the slider's nearest end.
	Set(0, false, false);
	// Range 0 becomes 1, so 0x01 falls off and 0x03 keeps only its 0x02 above the register.
	EXPECT_EQ(Saved(), std::make_tuple(1, false, false));
	EXPECT_EQ(Shift({0x01, 0x03}), (std::vector<int>{0x00, 0x02}));
	Set(12, false, false);
	EXPECT_EQ(Saved(), std::make_tuple(8, false, false));
}

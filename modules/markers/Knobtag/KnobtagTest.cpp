/*
 * Tests the Knobtag filter through its state, its panel and its unnamed port. The fixture's
 * helpers set a full selection and mark by state message, read back what was saved, read what the
 * panel's list and status line show, and run one 32-slot MIDI item through the port. The tests
 * cover the defaults and list labels, which control changes get marked, and choosing from the
 * panel. They also cover the one-off and partial state fields and that selections restored while
 * the panel is open are kept.
 */
#include <VantrelTest.h>

#include <vantrel/Actions.h>

#include <ListView.h>
#include <StringView.h>
#include <Window.h>

#include <algorithm>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

std::vector<MIDISeq> Pad(std::vector<MIDISeq> events)
{
	// Blank slots bring a packet up to its 32 slots.
	events.resize(32, Ev(0));
	return events;
}

}  // namespace

class KnobtagTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Knobtag", "knob");

	void Select(const std::vector<int>& controllers, int32 mark)
	{
		BMessage state;
		// Writes one "selected" value for each of the 128 controllers, so every earlier choice is
		// replaced.
		for (int n = 0; n < 128; n++)
			state.AddBool("selected", std::find(controllers.begin(), controllers.end(), n) != controllers.end());
		state.AddInt32("mark", mark);
		element.SetState(&state);
	}

	// The mark and the selected controllers, as saved.
	std::pair<int32, std::vector<int>> Saved()
	{
		BMessage state;
		element.SaveState(&state);
		std::vector<int> selected;
		bool on;
		int32 n = 0;
		for (; state.FindBool("selected", n, &on) == B_OK; n++)
			if (on)
				selected.push_back(n);
		// Save must write exactly 128 entries and nothing under "controller".
		EXPECT_EQ(n, 128);
		EXPECT_FALSE(state.HasInt32("controller"));
		return {state.GetInt32("mark", -1), selected};
	}

	// The rows selected in the list and the status text.
	std::pair<std::vector<int>, std::string> Shown()
	{
		std::pair<std::vector<int>, std::string> shown;
		PanelDriver(element).WithPanel([&](BWindow* window) {
			auto* list = dynamic_cast<BListView*>(window->FindView("Controller"));
			auto* status = dynamic_cast<BStringView*>(window->FindView("status"));
			ASSERT_TRUE(list && status);
			// CurrentSelection(i) gives the i-th selected row, and a negative number once past the
			// last.
			for (int32 i = 0, row; (row = list->CurrentSelection(i)) >= 0; i++)
				shown.first.push_back(row);
			shown.second = status->Text();
		});
		return shown;
	}

	std::vector<MIDISeq> Through(const std::vector<MIDISeq>& slots)
	{
		ItemList list;
		list.MidiSlots(slots);
		EXPECT_EQ(element.Call("", list), 0);
		return list.snapshot()[0].slots();
	}
};

TEST_F(KnobtagTest, RegistrationDefaultsAndLabels)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Mark Controller");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Knobtag");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_FILT));
	EXPECT_EQ(Saved(), std::make_pair(1, std::vector<int>{}));
	EXPECT_EQ(Shown(), std::make_pair(std::vector<int>{}, std::string()));
	PanelDriver(element).WithPanel([](BWindow* window) {
		EXPECT_STREQ(window->Title(), "Panel");
		auto* list = dynamic_cast<BListView*>(window->FindView("Controller"));
		ASSERT_NE(list, nullptr);
		ASSERT_EQ(list->CountItems(), 128);
		auto label = [&](int n) { return std::string(static_cast<BStringItem*>(list->ItemAt(n))->Text()); };
		EXPECT_EQ(label(0), "0  Bank Select (MSB)");
		// Controllers without a name keep the number and the two spaces.
		EXPECT_EQ(label(3), "3  ");
		EXPECT_EQ(label(7), "7  Channel (Main) Volume (MSB)");
		EXPECT_EQ(label(49), "49  (Gen. Purpose 2 LSB");
		EXPECT_EQ(label(91), "91  Effects 1 (Reverb) Depth");
		EXPECT_EQ(label(119), "119  ");
		EXPECT_EQ(label(127), "127  Poly Mode On");
	});
}

TEST_F(KnobtagTest, MarksControlChangesOfTheSelectedControllers)
{
	Select({7, 64}, 2);
	std::vector<MIDISeq> out = Through(Pad({Ev(0xB0, 7, 100), Ev(0xBF, 64, 0, 0x80), Ev(0xB3, 10, 1),
		Ev(0x90, 7, 64), Ev(0xA0, 64, 1), Ev(0x00, 7, 1), Ev(0xB0, 7, 1)}));
	// The event 0xBF 64 keeps its existing 0x80 and gains 2, giving 0x82. Controller 10 is not
	// selected, the note-on and poly touch are not control changes, and the event after the zero
	// status stays unmarked even though controller 7 is selected.
	EXPECT_EQ(out, Pad({Ev(0xB0, 7, 100, 2), Ev(0xBF, 64, 0, 0x82), Ev(0xB3, 10, 1), Ev(0x90, 7, 64),
					   Ev(0xA0, 64, 1), Ev(0x00, 7, 1), Ev(0xB0, 7, 1)}))
		<< "a zero status byte ends the packet";

	// Every controller selected: a malformed controller number above 127
	// is still not marked.
	std::vector<int> all(128);
	for (int n = 0; n < 128; n++)
		all[n] = n;
	Select(all, 1);
	// Controllers 128 and 255 are past the table and stay unmarked, while 127 gets mark 1.
	out = Through(Pad({Ev(0xB0, 128, 1), Ev(0xB0, 255, 1), Ev(0xB0, 127, 1)}));
	EXPECT_EQ(out, Pad({Ev(0xB0, 128, 1), Ev(0xB0, 255, 1), Ev(0xB0, 127, 1, 1)}));

	ItemList list;
	// The time item puts the two MIDI items at indexes 1 and 2, and the packet with no blank slot
	// is marked in all 32 slots.
	list.Time(1).MidiSlots(std::vector<MIDISeq>(32, Ev(0xB1, 5, 5))).MidiSlots(Pad({Ev(0xB2, 6, 6)}));
	ASSERT_EQ(element.Call("", list), 0);
	EXPECT_EQ(list.snapshot()[1].slots(), std::vector<MIDISeq>(32, Ev(0xB1, 5, 5, 1)));
	EXPECT_EQ(list.snapshot()[2].slots(), Pad({Ev(0xB2, 6, 6, 1)}));
}

TEST_F(KnobtagTest, PanelListChoosesControllers)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver panel(element);
	panel.Select("Controller", {3, 7, 100});
	// Mark 8 is saved as 128; only the selected controller 100 is marked, and 101 is not.
	panel.Choose("Mark 8");
	EXPECT_EQ(Shown(), std::make_pair(std::vector<int>{3, 7, 100}, std::string("3 Selected")));
	EXPECT_EQ(Saved(), std::make_pair(128, std::vector<int>{3, 7, 100}));
	std::vector<MIDISeq> out = Through(Pad({Ev(0xB0, 100, 1), Ev(0xB0, 101, 1)}));
	EXPECT_EQ(out[0], Ev(0xB0, 100, 1, 128));
	EXPECT_EQ(out[1], Ev(0xB0, 101, 1));
	// A plain click selects one row; a command click on it deselects it.
	panel.Select("Controller", {7, 7});
	EXPECT_EQ(Shown(), std::make_pair(std::vector<int>{}, std::string("0 Selected")));
	EXPECT_EQ(Saved().second, std::vector<int>{});
	EXPECT_EQ(Through(Pad({Ev(0xB0, 7, 1)}))[0], Ev(0xB0, 7, 1));
}

TEST_F(KnobtagTest, SavedState)
{
	// "controller" selects one more controller; it is never saved.
	BMessage one;
	one.AddInt32("controller", 11);
	one.AddInt32("mark", 4);
	element.SetState(&one);
	EXPECT_EQ(Saved(), std::make_pair(4, std::vector<int>{11}));
	EXPECT_EQ(Shown(), std::make_pair(std::vector<int>{11}, std::string("1 Selected")));
	// Each number outside 0 to 127 is ignored, and the mark, absent from these states, stays 4.
	for (int32 bad : {128, -1, 1000}) {
		BMessage state;
		state.AddInt32("controller", bad);
		element.SetState(&state);
	}
	EXPECT_EQ(Saved(), std::make_pair(4, std::vector<int>{11}));
	// "selected" values are read while present; the rest stay.
	BMessage three;
	three.AddBool("selected", true);
	three.AddBool("selected", false);
	three.AddBool("selected", true);
	element.SetState(&three);
	// Entries 0 and 2 came in true and entry 1 false.
	EXPECT_EQ(Saved().second, (std::vector<int>{0, 2, 11}));
	// A full selection replaces the earlier one, 11 included.
	Select({5, 120}, 128);
	EXPECT_EQ(Saved(), std::make_pair(128, std::vector<int>{5, 120}));
	EXPECT_EQ(Shown(), std::make_pair(std::vector<int>{5, 120}, std::string("2 Selected")));

	element.Close();
	ItemList list;
	list.Midi({Ev(0xB0, 5, 1)});
	EXPECT_EQ(element.Call("", list), -1);
	EXPECT_EQ(list.events(0), std::vector<MIDISeq>{Ev(0xB0, 5, 1)});
}

TEST_F(KnobtagTest, SettingsRestoredWhileThePanelIsOpenAreKept)
{
	// The panel shows each restored selection in its list; that selection
	// must not be taken later for the user's choice.
	ASSERT_EQ(element.ShowPanel(), 0);
	int kept = 0;
	for (int round = 0; round < 200; round++) {
		// Two controllers each round; at round 20 they are 20 and (20 × 7 + 1) % 128 = 13.
		Select({round % 128, (round * 7 + 1) % 128}, 1);
		std::vector<int> expected{round % 128, (round * 7 + 1) % 128};
		// Saved lists controllers in ascending order, so the expected set is sorted; round 20
		// expects {13, 20}.
		std::sort(expected.begin(), expected.end());
		expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
		kept += Saved().second == expected;
	}
	// Every one of the 200 rounds must save exactly the restored selection.
	EXPECT_EQ(kept, 200);
}

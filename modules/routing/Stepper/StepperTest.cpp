/*
 * Drives the Stepper element through the test runtime: its registration and defaults, stepping
 * through the allowed positions, jumps from control items, saving and restoring state, closing, a
 * chain into a Switcher, and its panel. Load and Saved move the three 16-bit masks in and out as
 * 16 indexed bools per key. Step and Control send items to "Step Control", and Sent pulls "Switch
 * Out" until it falls quiet. Position p is always bit p-1 of a mask, so current and sent values
 * compare directly with Positions.
 */
#include <PanelProbe.h>

#include <RadioButton.h>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Positions 1 to 16 map to bits 0 to 15, so {1, 3, 4} gives 0x000D and {16} gives 0x8000.
uint16 Positions(std::initializer_list<int> positions)
{
	uint16 bits = 0;
	for (int p : positions)
		bits |= uint16(1u << (p - 1));
	return bits;
}

// The kind fills the low half and the value the high half, so Ctrl(1, 4) is 0x00040001.
int32 Ctrl(int kind, int value)
{
	return int32(uint32(kind) | uint32(value) << 16);
}

class StepperTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Stepper");

	void Load(Element& e, uint16 trigger, uint16 set, uint16 current)
	{
		BMessage state;
		// Each mask becomes 16 bools under its key, bit b at index b, lowest bit first.
		struct { const char* key; uint16 bits; } keys[] = {{"trigger", trigger}, {"set", set}, {"current", current}};
		for (auto& k : keys)
			for (int b = 0; b < 16; b++)
				state.AddBool(k.key, (k.bits >> b) & 1);
		e.SetState(&state);
	}

	// An index missing from the saved message reads as false, so an absent key gives 0.
	uint16 Saved(Element& e, const char* key)
	{
		BMessage saved;
		e.SaveState(&saved);
		uint16 bits = 0;
		for (int b = 0; b < 16; b++)
			if (saved.GetBool(key, b, false))
				bits |= uint16(1u << b);
		return bits;
	}

	int Control(Element& e, const std::function<void(ItemList&)>& build)
	{
		ItemList list;
		build(list);
		// Returns the port's own result: 0 when the items are taken, and -1 once the element is
		// closed, as the close test checks.
		return e.Call("Step Control", list);
	}

	// The default bits select position 1, the trigger bit in most tests.
	int Step(Element& e, uint32 bits = 1)
	{
		return Control(e, [&](ItemList& l) { l.Value(Z_SWCH, int32(bits)); });
	}

	// The switch bits of every delivery until the output falls quiet.
	std::vector<uint32> Sent(Element& e)
	{
		std::vector<uint32> sent;
		Delivery out;
		// The loop ends when nothing arrives within kQuiet; every delivery should hold six items
		// with the switch item first.
		while (e.Pull("Switch Out", &out, kQuiet)) {
			EXPECT_EQ(out.size(), 6u);
			EXPECT_EQ(out[0].type, uint32(Z_SWCH));
			sent.push_back(uint32(out[0].value()));
		}
		return sent;
	}
};

}  // namespace

TEST_F(StepperTest, RegistrationAndDefaults)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Stepping Switch Selector");
	EXPECT_EQ(module.HelpFile(), "Stepper");
	ASSERT_EQ(module.Ports().size(), 2u);
	EXPECT_EQ(module.Ports()[0].name, "Switch Out");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_EQ(module.Ports()[1].name, "Step Control");
	EXPECT_EQ(module.Ports()[1].kind, uint32(Z_FILT));
	// A fresh element starts at position 1 with no allowed positions.
	EXPECT_EQ(Saved(element, "current"), 1);
	EXPECT_EQ(Saved(element, "set"), 0);
	// With no allowed positions a trigger never sends.
	Load(element, 0xFFFF, 0, 1);
	Step(element);
	EXPECT_TRUE(Sent(element).empty());
	EXPECT_EQ(Saved(element, "current"), 1);
}

TEST_F(StepperTest, FiringsCycleThroughTheAllowedPositionsAndWrap)
{
	struct Case {
		const char* name;
		uint16 set;
		uint16 current;
		int steps;
		std::vector<uint32> sent;
	} cases[] = {
		{"positions 1, 3 and 4", Positions({1, 3, 4}), 1, 6, {1, 4, 8, 1, 4, 8}},
		{"16 wraps to 1", Positions({1, 16}), 0x8000, 3, {0x8000, 1, 0x8000}},
		{"one position", Positions({7}), 0x0040, 2, {0x40, 0x40}},
	};
	for (const Case& c : cases) {
		Element& e = runtime.Open("Stepper");
		// The trigger bit is no allowed position, so it never jumps.
		Load(e, 1 << 14, c.set, c.current);
		for (int i = 0; i < c.steps; i++)
			EXPECT_EQ(Step(e, 1 << 14), 0);
		// Triggers that come faster than the pulls are all sent, each with
		// the position current when the source runs.
		EXPECT_EQ(Sent(e), c.sent) << c.name;
	}
}

TEST_F(StepperTest, PositionOutsideTheCycleResynchronisesWithoutSending)
{
	// Position 1 is not in {2, 5}. The first trigger only moves to 2; the second sends 2 and moves
	// to 5.
	Load(element, 1, Positions({2, 5}), 1);
	Step(element);
	EXPECT_TRUE(Sent(element).empty());
	EXPECT_EQ(Saved(element, "current"), Positions({2}));
	Step(element);
	EXPECT_EQ(Sent(element), std::vector<uint32>{Positions({2})});
	EXPECT_EQ(Saved(element, "current"), Positions({5}));
}

TEST_F(StepperTest, ControlBitsJumpAndOnlyTriggerBitsStep)
{
	struct Case {
		const char* name;
		uint16 trigger;
		std::function<void(ItemList&)> build;
		uint16 current;
		std::vector<uint32> sent;
	} cases[] = {
		{"CTRL value 4 jumps to position 5", 0, [](ItemList& l) { l.Value(Z_CTRL, Ctrl(1, 4)); },
			Positions({5}), {}},
		{"the same item jumps, then fires position 5", Positions({5}),
			[](ItemList& l) { l.Value(Z_CTRL, Ctrl(1, 4)); }, Positions({9}), {Positions({5})}},
		{"value 36 wraps to bit 4", 0, [](ItemList& l) { l.Value(Z_CTRL, Ctrl(1, 36)); }, Positions({5}), {}},
		{"CTRL kind 2 is ignored", 0xFFFF, [](ItemList& l) { l.Value(Z_CTRL, Ctrl(2, 4)); }, 1, {}},
		{"bits outside the set do not jump", 0, [](ItemList& l) { l.Value(Z_SWCH, Positions({3})); }, 1, {}},
		{"jump to the lowest allowed hit", 0, [](ItemList& l) { l.Value(Z_SWCH, Positions({9, 5, 2})); },
			Positions({2}), {}},
		{"SWCH discards earlier CTRL bits", 0,
			[](ItemList& l) { l.Value(Z_CTRL, Ctrl(1, 1)).Value(Z_SWCH, Positions({9})); }, Positions({9}), {}},
		{"CTRL after SWCH adds its bit", 0,
			[](ItemList& l) { l.Value(Z_SWCH, Positions({9})).Value(Z_CTRL, Ctrl(1, 1)); }, Positions({2}), {}},
		{"other items select nothing", 0xFFFF,
			[](ItemList& l) { l.Time(2).Midi({Ev(0x90, 1, 1)}).Empty(); }, 1, {}},
	};
	for (const Case& c : cases) {
		Element& e = runtime.Open("Stepper");
		// Each case starts at position 1 with positions {1, 2, 5, 9} allowed.
		Load(e, c.trigger, Positions({1, 2, 5, 9}), 1);
		ItemList list;
		c.build(list);
		Delivery before = list.snapshot();
		EXPECT_EQ(e.Call("Step Control", list), 0) << c.name;
		EXPECT_EQ(Sent(e), c.sent) << c.name;
		EXPECT_EQ(Saved(e, "current"), c.current) << c.name;
		Delivery after = list.snapshot();
		// The control port acts as a filter, so the list it returns must hold the same item data
		// it was given.
		for (size_t i = 0; i < after.size(); i++)
			EXPECT_EQ(after[i].data, before[i].data) << c.name << ": items pass unchanged";
	}
}

TEST_F(StepperTest, SavedStateRoundTripsAndCloseEndsThePorts)
{
	Load(element, Positions({3}), Positions({2, 4, 16}), Positions({4}));
	BMessage saved;
	element.SaveState(&saved);
	char* name;
	type_code type;
	// The saved message keeps this order: "window" first, then the three masks.
	const char* order[] = {"window", "trigger", "set", "current"};
	for (int i = 0; i < 4; i++) {
		ASSERT_EQ(saved.GetInfo(B_ANY_TYPE, i, &name, &type), B_OK);
		EXPECT_STREQ(name, order[i]);
	}
	Element& copy = runtime.Open("Stepper");
	copy.SetState(&saved);
	EXPECT_EQ(Saved(copy, "trigger"), Positions({3}));
	EXPECT_EQ(Saved(copy, "set"), Positions({2, 4, 16}));
	EXPECT_EQ(Saved(copy, "current"), Positions({4}));

	// A restored element has queued nothing to send.
	EXPECT_FALSE(copy.Pull("Switch Out", nullptr, kQuiet));
	copy.Close();
	EXPECT_TRUE(copy.JoinSources(kDeadline).empty());
	// After Close, the control port refuses items with -1.
	EXPECT_EQ(Step(copy, Positions({3})), -1);
}

// A note's key steps another stream through a sequence of paths: key 0
// (bit 0) is the step trigger, and the positions divert, pass, divert.
TEST_F(StepperTest, StepsASwitcherThroughItsPaths)
{
	Element& keys = runtime.Open("Slotfeed");
	Element& path = runtime.Open("Switcher");
	BMessage grid;
	for (int b = 0; b < 16; b++) {
		// Bit 1 (position 2) diverts and bit 2 (position 3) passes, so this stepper's positions 2
		// and 3 select those Switcher states.
		grid.AddBool("splits", b == 1);
		grid.AddBool("passes", b == 2);
	}
	path.SetState(&grid);
	Load(element, 1, Positions({2, 3}), Positions({2}));
	runtime.Connect(keys, "Control Out", element, "Step Control");
	runtime.Connect(element, "Switch Out", path, "Control");
	auto state = [&] {
		BMessage saved;
		path.SaveState(&saved);
		return saved.GetInt32("state", -1);
	};
	// 1 is the Switcher's Divert state and 0 its Pass state, for positions 2, 3, 2 in turn.
	for (int expected : {1, 0, 1}) {
		ItemList note;
		note.Midi({Ev(0x90, 0, 100)});
		keys.Call("Trigger", note);
		ASSERT_TRUE(keys.Pull("Control Out", nullptr, kDeadline));
		ASSERT_TRUE(element.Pull("Switch Out", nullptr, kDeadline));
		// The Switcher changes state on its own port thread, so the test polls until the state
		// appears.
		EXPECT_TRUE(WaitFor([&] { return state() == expected; })) << expected;
	}
}

namespace {

class StepperPanelTest : public StepperTest {
protected:
	BWindow* window = nullptr;

	void SetUp() override
	{
		// The label becomes the panel's title, which FindPanel uses to find the window.
		element.SetLabel("Steps");
		ASSERT_EQ(element.ShowPanel(), 0);
		window = FindPanel("Steps");
		ASSERT_NE(window, nullptr);
	}

	std::vector<BRadioButton*> Radios()
	{
		// A radio's row is its place in the view walk, so row 0 is position 1.
		std::vector<BRadioButton*> radios;
		WalkViews(window->ContentView(), [&](BView* view) {
			if (BRadioButton* radio = dynamic_cast<BRadioButton*>(view))
				radios.push_back(radio);
		});
		return radios;
	}

	// The row of the radio button that is on, or -1.
	int CurrentRow()
	{
		// The window lock is held while the radio values are read.
		window->Lock();
		int row = -1;
		std::vector<BRadioButton*> radios = Radios();
		for (size_t i = 0; i < radios.size(); i++)
			if (radios[i]->Value())
				row = int(i);
		window->Unlock();
		return row;
	}

	void ClickRadio(int row)
	{
		window->Lock();
		// The target is renamed so that Click can find it by name. Afterwards it is named "chan",
		// and why holds the reason for any failed click.
		BRadioButton* target = Radios().at(size_t(row));
		target->SetName("probe target");
		window->Unlock();
		std::string why;
		EXPECT_EQ(platform_input::Click(window, "probe target", &why), B_OK) << why;
		window->Lock();
		target->SetName("chan");
		window->Unlock();
	}
};

}  // namespace

TEST_F(StepperPanelTest, LayoutAndBoxesSetTheColumns)
{
	std::vector<std::string> labels = Labels(window);
	// 20 labels: four headings, an empty one, then one label per position from " 1" to "16".
	ASSERT_EQ(labels.size(), 20u);
	EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 5),
		(std::vector<std::string>{"Step:", "Set:", "", "Curr:", " 1"}));
	EXPECT_EQ(labels.back(), "16");
	EXPECT_EQ(CurrentRow(), 0);
	// Each of the 16 rows has two boxes.
	WithBoxes(window, [](std::vector<BCheckBox*>& boxes) { ASSERT_EQ(boxes.size(), 32u); });

	// Boxes are Step, Set per row.
	ASSERT_EQ(ClickBox(window, 2 * 3 + 0), B_OK);  // Step row 4
	ASSERT_EQ(ClickBox(window, 2 * 1 + 1), B_OK);  // Set row 2
	ASSERT_EQ(ClickBox(window, 2 * 15 + 1), B_OK);  // Set row 16
	EXPECT_EQ(Saved(element, "trigger"), Positions({4}));
	EXPECT_EQ(Saved(element, "set"), Positions({2, 16}));
	// A second click on the same box clears that bit again.
	ASSERT_EQ(ClickBox(window, 2 * 1 + 1), B_OK);
	EXPECT_EQ(Saved(element, "set"), Positions({16}));
}

TEST_F(StepperPanelTest, CurrButtonsAndPortMovesShow)
{
	Load(element, 1, Positions({3, 6}), Positions({3}));
	// Row 2 is position 3.
	EXPECT_EQ(CurrentRow(), 2);
	Step(element);
	ASSERT_EQ(Sent(element), std::vector<uint32>{Positions({3})});
	// The panel catches up with the port asynchronously, so the test polls.
	EXPECT_TRUE(WaitFor([&] { return CurrentRow() == 5; }));

	// A chosen position outside the cycle: the next trigger only advances.
	ClickRadio(9);
	// Row 9 is position 10, which is outside {3, 6}.
	EXPECT_EQ(Saved(element, "current"), Positions({10}));
	Step(element);
	EXPECT_TRUE(Sent(element).empty());
	// From position 10, the next allowed position wraps round to 3, and nothing is sent.
	EXPECT_EQ(Saved(element, "current"), Positions({3}));
	EXPECT_EQ(CurrentRow(), 2);
}

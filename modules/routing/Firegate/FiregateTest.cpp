/*
 * Tests the Firegate element through a test runtime: its registration, how each mode fires and
 * changes when a trigger or prime arrives, counting of repeated firings, state save and restore,
 * closing, driving a switcher, and the panel. The fixture helpers work as a set. Load writes the
 * chosen bits and the mode into the element's state. Trigger and Prime each send one delivery to
 * their port. Fired drains "Switch Out" until it stays quiet, and Mode reads the mode back through
 * SaveState. Most tests follow the same order: Load, then a call, then Fired, then Mode.
 */
#include <PanelProbe.h>

#include <vantrel/Actions.h>

#include <MenuBar.h>

#include <future>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// The modes are the stored numbers 0 to 4, in this order; Load and Mode use these numbers as the
// int32 "mode".
enum { kAlways, kPrimed, kPrimable, kOneShot, kOff };

class FiregateTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Firegate");

	// Bit b of `selected` becomes the b-th "selected" bool, bit 0 first; 0x0005 sets entries 0 and
	// 2.
	void Load(Element& e, int mode, uint16 selected = 0)
	{
		BMessage state;
		for (int b = 0; b < 16; b++)
			state.AddBool("selected", (selected >> b) & 1);
		state.AddInt32("mode", mode);
		e.SetState(&state);
	}

	int Mode(Element& e)
	{
		BMessage saved;
		e.SaveState(&saved);
		// If the saved state has no "mode", the result is -1, so a missing mode cannot pass for
		// kAlways.
		return saved.GetInt32("mode", -1);
	}

	// Returns the port's result, which is 0 while the element is open and -1 once it is closed.
	int Trigger(Element& e)
	{
		ItemList list;
		list.Time(10).Midi({Ev(0x90, 60, 100)});
		return e.Call("Trigger", list);
	}

	int Prime(Element& e)
	{
		ItemList list;
		list.Value(Z_SWCH, 1);
		return e.Call("Prime", list);
	}

	// How many 'SWCH' deliveries the element sends before it falls quiet;
	// each must carry `bits`.
	int Fired(Element& e, uint32 bits)
	{
		int fired = 0;
		Delivery out;
		// kQuiet bounds each wait, so the loop ends once nothing more is pending instead of
		// blocking.
		while (e.Pull("Switch Out", &out, kQuiet)) {
			EXPECT_EQ(out.size(), 6u);
			EXPECT_EQ(out[0].type, uint32(Z_SWCH));
			EXPECT_EQ(uint32(out[0].value()), bits);
			fired++;
		}
		return fired;
	}
};

}  // namespace

TEST_F(FiregateTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Trigger to Switch Selector");
	EXPECT_EQ(module.HelpFile(), "Firegate");
	const char* names[] = {"Switch Out", "Trigger", "Prime"};
	uint32 kinds[] = {Z_DSRC, Z_FILT, Z_FILT};
	ASSERT_EQ(module.Ports().size(), 3u);
	for (size_t i = 0; i < 3; i++) {
		EXPECT_EQ(module.Ports()[i].name, names[i]);
		EXPECT_EQ(module.Ports()[i].kind, kinds[i]);
	}
	// A freshly opened element starts in kAlways, which is 0.
	EXPECT_EQ(Mode(element), kAlways);
}

TEST_F(FiregateTest, FiringModesAndPriming)
{
	// Each step: a trigger or a prime, then the firings and the mode after it.
	struct Step {
		bool prime;
		int fired;
		int mode;
	};
	struct Case {
		const char* name;
		int start;
		std::vector<Step> steps;
	} cases[] = {
		{"Always fires every time", kAlways, {{false, 1, kAlways}, {false, 1, kAlways}, {true, 0, kAlways},
			{false, 1, kAlways}}},
		{"Primed fires once, a prime re-arms it", kPrimed, {{false, 1, kPrimable}, {false, 0, kPrimable},
			{true, 0, kPrimed}, {true, 0, kPrimed}, {false, 1, kPrimable}}},
		{"OneShot fires once and turns Off", kOneShot, {{false, 1, kOff}, {false, 0, kOff}, {true, 0, kOff}}},
		{"Primable waits for a prime", kPrimable, {{false, 0, kPrimable}, {true, 0, kPrimed},
			{false, 1, kPrimable}}},
		{"an unknown mode fires like Always", 9, {{false, 1, 9}, {true, 0, 9}, {false, 1, 9}}},
	};
	for (const Case& c : cases) {
		// Each case opens its own element, so the mode reached in one case never leaks into the
		// next; 0x0005 is why Fired expects 5.
		Element& e = runtime.Open("Firegate");
		Load(e, c.start, 0x0005);
		int step = 0;
		for (const Step& s : c.steps) {
			// A prime never fires in any case; it only changes the mode, for example from
			// kPrimable to kPrimed.
			EXPECT_EQ(s.prime ? Prime(e) : Trigger(e), 0) << c.name << " step " << step;
			EXPECT_EQ(Fired(e, 5), s.fired) << c.name << " step " << step;
			EXPECT_EQ(Mode(e), s.mode) << c.name << " step " << step;
			step++;
		}
	}
}

TEST_F(FiregateTest, TriggersFasterThanThePullsAreCountedNotMerged)
{
	// 0x8001 selects tags 1 and 16. Three triggers before any pull must give three deliveries, not
	// one merged delivery.
	Load(element, kAlways, 0x8001);
	for (int i = 0; i < 3; i++)
		Trigger(element);
	EXPECT_EQ(Fired(element, 0x8001), 3);
}

TEST_F(FiregateTest, AnyDeliveryTriggersAndPassesUnchanged)
{
	// The three lists are a default one, a text line followed by a 'CTRL' value, and one holding
	// an empty item. Each must fire and come back unchanged.
	ItemList lists[3];
	lists[1].Line("not MIDI\n").Value(Z_CTRL, 0x00050201);
	lists[2].Empty();
	for (ItemList& list : lists) {
		Delivery before = list.snapshot();
		EXPECT_EQ(element.Call("Trigger", list), 0);
		Delivery after = list.snapshot();
		ASSERT_EQ(after.size(), before.size());
		for (size_t i = 0; i < after.size(); i++) {
			EXPECT_EQ(after[i].type, before[i].type);
			EXPECT_EQ(after[i].data, before[i].data);
			EXPECT_EQ(after[i].payload, before[i].payload);
		}
	}
	// No bits were loaded, so each of the three firings carries 0.
	EXPECT_EQ(Fired(element, 0), 3);
}

TEST_F(FiregateTest, SavedStateRoundTripsAndPartialStateKeepsTheRest)
{
	Load(element, kOneShot, 0xA005);
	BMessage saved;
	element.SaveState(&saved);
	char* name;
	type_code type;
	// GetInfo by index checks the field order of the saved message, and not just which fields it
	// holds.
	const char* order[] = {"window", "selected", "mode"};
	for (int i = 0; i < 3; i++) {
		ASSERT_EQ(saved.GetInfo(B_ANY_TYPE, i, &name, &type), B_OK);
		EXPECT_STREQ(name, order[i]);
	}
	Element& copy = runtime.Open("Firegate");
	copy.SetState(&saved);
	EXPECT_EQ(Mode(copy), kOneShot);
	Trigger(copy);
	// The copy fires the loaded bits 0xA005, so both the bits and the mode survived the round
	// trip.
	EXPECT_EQ(Fired(copy, 0xA005), 1);

	// Two indices: bits 0 and 1 change, the others stay; no mode, no change.
	BMessage partial;
	partial.AddBool("selected", false);
	partial.AddBool("selected", true);
	copy.SetState(&partial);
	// The OneShot firing has already turned the copy Off, and this partial state, which holds no
	// mode, leaves it Off.
	EXPECT_EQ(Mode(copy), kOff);
	Load(copy, kAlways, 0);
	copy.SetState(&partial);
	Trigger(copy);
	// After Load sets the mode to Always and clears the bits, the partial state sets only bit 1,
	// so the firing carries 0x0002.
	EXPECT_EQ(Fired(copy, 0x0002), 1);
}

TEST_F(FiregateTest, CloseEndsAWaitingPullAndEveryPort)
{
	// Before any trigger, the pull finds nothing and times out.
	EXPECT_FALSE(element.Pull("Switch Out", nullptr, kQuiet));
	element.Close();
	EXPECT_TRUE(element.JoinSources(kDeadline).empty());
	EXPECT_TRUE(element.Port("Switch Out").finished);
	EXPECT_EQ(Trigger(element), -1);
	EXPECT_EQ(Prime(element), -1);
}

// A note on one stream switches the path of another: the gate's output
// drives a switcher's "Control".
TEST_F(FiregateTest, NoteOnOneStreamSwitchesAnotherThroughASwitcher)
{
	// The switcher starts in state 0 with only bit 2 in its "splits" grid, which matches the
	// gate's selected bit 1 << 2 = 4.
	Element& path = runtime.Open("Switcher");
	BMessage grid;
	grid.AddInt32("state", 0);
	for (int b = 0; b < 16; b++)
		grid.AddBool("splits", b == 2);
	path.SetState(&grid);
	Load(element, kOneShot, 1 << 2);
	runtime.Connect(element, "Switch Out", path, "Control");
	ItemList before;
	before.Midi({Ev(0x90, 40, 90)});
	// Before the gate fires, the note passes "Through" with result 0.
	EXPECT_EQ(path.Call("Through", before), 0);

	Trigger(element);
	ASSERT_TRUE(element.Pull("Switch Out", nullptr, kDeadline));
	// Delivery to the switcher follows the recording; wait for its effect.
	ASSERT_TRUE(WaitFor([&] {
		BMessage saved;
		path.SaveState(&saved);
		return saved.GetInt32("state", -1) == 1;
	}));
	ItemList after;
	after.Midi({Ev(0x90, 41, 90)});
	// Once the switcher reaches state 1, the next note goes to "Diverted" and "Through" returns
	// -1.
	EXPECT_EQ(path.Call("Through", after), -1);
	Delivery diverted;
	ASSERT_TRUE(path.Pull("Diverted", &diverted, kDeadline));
	EXPECT_EQ(diverted[0].events()[0].data1, 41);
}

namespace {

class FiregatePanelTest : public FiregateTest {
protected:
	BWindow* window = nullptr;

	void SetUp() override
	{
		element.SetLabel("Gate A");
		ASSERT_EQ(element.ShowPanel(), 0);
		// The panel is found by the label set just above, so SetLabel has to run before ShowPanel.
		window = FindPanel("Gate A");
		ASSERT_NE(window, nullptr);
	}

	std::string Marked()
	{
		std::string label;
		// The window is locked while its views are walked. The result is the marked item of the
		// first submenu of a menu bar, or "" if nothing is marked.
		window->Lock();
		WalkViews(window->ContentView(), [&](BView* view) {
			if (BMenuBar* bar = dynamic_cast<BMenuBar*>(view)) {
				BMenu* menu = bar->SubmenuAt(0);
				if (menu && menu->FindMarked())
					label = menu->FindMarked()->Label();
			}
		});
		window->Unlock();
		return label;
	}
};

}  // namespace

TEST_F(FiregatePanelTest, TagBoxesChooseTheBitsAndShowTheSavedOnes)
{
	std::vector<std::string> labels;
	WithBoxes(window, [&](std::vector<BCheckBox*>& boxes) {
		ASSERT_EQ(boxes.size(), 16u);
		for (BCheckBox* box : boxes) {
			EXPECT_STREQ(box->Name(), "chan");
			labels.push_back(box->Label());
		}
		// Two columns of eight: tag 9 sits right of tag 1.
		EXPECT_EQ(boxes[8]->Frame().top, boxes[0]->Frame().top);
		EXPECT_GT(boxes[8]->Frame().left, boxes[0]->Frame().left);
	});
	// Tag labels are two characters wide, so tag 1 gets a leading space.
	EXPECT_EQ(labels.front(), " 1");
	EXPECT_EQ(labels.back(), "16");

	PanelDriver driver(element);
	driver.Click("1");
	driver.Click("3");
	// Clicking "16" twice leaves it off, so only tags 1 and 3 stay on, which gives bits 0x0005.
	driver.Click("16");
	driver.Click("16");
	Trigger(element);
	EXPECT_EQ(Fired(element, 5), 1);

	Load(element, kAlways, 0x8002);
	// 0x8002 loaded from outside the panel must show up as tags 2 and 16 checked.
	std::vector<int32> values = BoxValues(window);
	for (int b = 0; b < 16; b++)
		EXPECT_EQ(values[size_t(b)], b == 1 || b == 15 ? 1 : 0) << "tag " << b + 1;
}

TEST_F(FiregatePanelTest, ModeMenuAndPortChangesAreShown)
{
	EXPECT_EQ(Marked(), "Always");
	PanelDriver driver(element);
	driver.Choose("OneShot");
	EXPECT_EQ(Mode(element), kOneShot);
	Trigger(element);
	// The mode change made by a port trigger, OneShot to Off, shows in the menu, and so does the
	// one made by a prime.
	EXPECT_EQ(Marked(), "Off");
	driver.Choose("Primable");
	Prime(element);
	EXPECT_EQ(Marked(), "Primed");
	Load(element, kPrimable);
	EXPECT_EQ(Marked(), "Primable");
}

TEST_F(FiregatePanelTest, TriggerButtonFiresInEveryModeAndKeepsIt)
{
	PanelDriver driver(element);
	Load(element, kAlways, 0x0010);
	for (int mode : {kAlways, kPrimed, kPrimable, kOneShot, kOff}) {
		// Unlike a port trigger, the panel's button fires even when the mode is Off or Primable,
		// and it leaves the mode as it was.
		Load(element, mode, 0x0010);
		driver.Click("Trigger");
		EXPECT_EQ(Fired(element, 0x0010), 1) << "mode " << mode;
		EXPECT_EQ(Mode(element), mode);
	}
}

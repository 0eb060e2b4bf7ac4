/*
 * Checks the Wheeldrive generator. Values arrive on its "Drive" port as 'CTRL' items or MIDI
 * events, and each value taken must produce a single pitch bend on the "Warpwheel" port, inverted
 * when "ctrl_invert" is set. The value cases each open a fresh element, so settings and the last
 * value don't carry over. Other tests cover panel choices, their round trip through saved state,
 * and a closed element leaving its items alone.
 */
#include <GeneratorProbe.h>

#include <vantrel/Actions.h>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

const std::string kPort = "Warpwheel";

int32 Ctrl(int index, int value)
{
	// Packs a 'CTRL' value: 2 goes in the low byte, the index in bits 8 to 15, and the value's low
	// 16 bits above that. So -1 goes in as 0xFFFF, which, like 300, must end at the top.
	return int32(2u | uint32(index) << 8 | uint32(value & 0xFFFF) << 16);
}

class WheeldriveTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Wheeldrive", "wheel");
};

}  // namespace

TEST_F(WheeldriveTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Pitch Bend Source");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Wheeldrive");
	ASSERT_EQ(module.Ports().size(), 2u);
	EXPECT_EQ(module.Ports()[0].name, kPort);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_EQ(module.Ports()[1].name, "Drive");
	EXPECT_EQ(module.Ports()[1].kind, uint32(Z_FLT1));
	EXPECT_EQ(module.loadComplete, nullptr);
}

TEST_F(WheeldriveTest, ValuesBecomeBends)
{
	struct Case {
		int value;
		bool invert;
		MIDISeq sent;
	} cases[] = {
		{64, false, Ev(0xE0, 0x00, 0x40)},
		{127, false, Ev(0xE0, 0x7E, 0x7F)},
		{65, false, Ev(0xE0, 0x02, 0x41)},
		{0, false, Ev(0xE0, 0x00, 0x00)},
		{0, true, Ev(0xE0, 0x7E, 0x7F)},
		{100, true, Ev(0xE0, 0x00, 27)},
		{300, false, Ev(0xE0, 0x7E, 0x7F)},
		{-1, false, Ev(0xE0, 0x7E, 0x7F)},
	};
	for (const Case& c : cases) {
		Element& e = runtime.Open("Wheeldrive");
		BMessage state;
		state.AddInt32("ctrl_invert", c.invert);
		e.SetState(&state);
		ItemList list;
		list.Value(Z_CTRL, Ctrl(0, c.value)).Value(Z_CTRL, Ctrl(0, 5));
		EXPECT_EQ(e.Call("Drive", list), 0);
		// The first match alone is sent, and nothing holds it back while
		// a diagram loads.
		EXPECT_EQ(NextPacket(e, kPort), std::vector<MIDISeq>{c.sent}) << c.value;
		EXPECT_TRUE(Quiet(e, kPort, 20000)) << c.value;
	}
	// A call that gives no value sends nothing.
	ItemList other;
	// Under index 0, neither a 'CTRL' item for index 1 nor this note-on gives a value.
	other.Value(Z_CTRL, Ctrl(1, 3)).Midi({Ev(0x90, 1, 2)});
	EXPECT_EQ(element.Call("Drive", other), 0);
	EXPECT_TRUE(Quiet(element, kPort));
}

TEST_F(WheeldriveTest, PanelChoicesAndSavedState)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver panel(element);
	panel.Click("Invert");
	panel.Choose("MV");
	EXPECT_TRUE(Quiet(element, kPort));
	BMessage saved;
	element.SaveState(&saved);
	EXPECT_EQ(saved.GetInt32("ctrl_index", -1), 10000);
	EXPECT_EQ(saved.GetInt32("ctrl_invert", -1), 1);
	ItemList list;
	list.Midi({Ev(0x90, 60, 100), Ev(0xD0, 10)});
	element.Call("Drive", list);
	// The expected bend matches a value of 10 inverted to 117: the low byte is (2 × 117) & 0x7E =
	// 0x6A.
	EXPECT_EQ(NextPacket(element, kPort), std::vector<MIDISeq>{Ev(0xE0, 0x6A, 117)});

	Element& copy = runtime.Open("Wheeldrive");
	BMessage state(saved);
	// The copy has its own panel, which restore needs before it takes ctrl_index.
	copy.SetState(&state);
	BMessage again;
	copy.SaveState(&again);
	EXPECT_EQ(again.GetInt32("ctrl_index", -1), 10000);
	EXPECT_EQ(again.GetInt32("ctrl_invert", -1), 1);
	ASSERT_EQ(copy.ShowPanel(), 0);
	PanelDriver(copy).Click("Invert");
	BMessage off;
	copy.SaveState(&off);
	EXPECT_EQ(off.GetInt32("ctrl_invert", -1), 0);
}

TEST_F(WheeldriveTest, ClosedElementLeavesTheItemsAlone)
{
	element.Close();
	ItemList list;
	list.Value(Z_CTRL, Ctrl(0, 5)).Midi({Ev(0x90, 1, 2)});
	EXPECT_EQ(element.Call("Drive", list), -1);
	EXPECT_EQ(list.events(1), std::vector<MIDISeq>{Ev(0x90, 1, 2)});
}

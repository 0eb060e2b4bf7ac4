/*
 * Checks the Pressdrive generator: its ports, how the Drive input scales control items or MIDI
 * events into one channel-pressure packet on AfterTouch, how the panel's slider and pop-ups act,
 * and how saved state is restored, older keys included. Configure sets a saved control index and
 * scaling through SetState and then calls LoadComplete, since before that a Drive call sends
 * nothing.
 */
#include <GeneratorProbe.h>

#include <vantrel/Actions.h>

#include <Window.h>
#include <ZMSlider.h>

#include <functional>
#include <map>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

const std::string kPort = "AfterTouch";

int32 Ctrl(int index, int value, int kind = 2)
{
	// Packs a control item: kind in the low byte, index in the next, the value's low 16 bits on
	// top; Ctrl(0, 100) is 2 | 100 << 16 = 6553602, and Ctrl(0, -5) carries 65531.
	return int32(uint32(kind) | uint32(index) << 8 | uint32(value & 0xFFFF) << 16);
}

class PressdriveTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Pressdrive", "press");

	void Configure(Element& e, int32 savedIndex, int32 scaling)
	{
		BMessage state;
		state.AddInt32("ctrl_index", savedIndex);
		state.AddInt32("ctrl_scaling", scaling);
		e.SetState(&state);
		e.LoadComplete();
	}

	BMessage Saved(Element& e)
	{
		BMessage state;
		e.SaveState(&state);
		return state;
	}
};

}  // namespace

TEST_F(PressdriveTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Aftertouch (Channel Pressure)");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Pressdrive");
	ASSERT_EQ(module.Ports().size(), 2u);
	EXPECT_EQ(module.Ports()[0].name, kPort);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_EQ(module.Ports()[1].name, "Drive");
	EXPECT_EQ(module.Ports()[1].kind, uint32(Z_FLT1));
	EXPECT_NE(module.loadComplete, nullptr);
}

TEST_F(PressdriveTest, ControlInputScalesAndSends)
{
	enum { direct, inverted, upper, lower };
	// A saved index of 10000 takes MIDI events as the source instead of control items; the MV menu
	// choice saves it.
	const int32 mv = 10000;
	// A saved index n reads control items whose index field is n - 1, so 1 reads Ctrl(0, ...) and
	// 5 reads Ctrl(4, ...). Upper half maps c to 2c - 128 (64 gives 0, 100 gives 72, 127 gives
	// 126) and drops c up to 63; lower half maps c to 2(63 - c) (0 gives 126, 63 gives 0), sends 0
	// for 64 and drops c above 64. Values past 127, -5 packed as 65531 among them, are expected as
	// 127.
	struct Case {
		const char* name;
		int32 savedIndex, scaling;
		std::function<void(ItemList&)> items;
		int pressure;  // -1: nothing sent
	} cases[] = {
		{"direct", 1, direct, [](ItemList& l) { l.Value(Z_CTRL, Ctrl(0, 100)); }, 100},
		{"above 127", 1, direct, [](ItemList& l) { l.Value(Z_CTRL, Ctrl(0, 300)); }, 127},
		{"negative", 1, direct, [](ItemList& l) { l.Value(Z_CTRL, Ctrl(0, -5)); }, 127},
		{"inverted", 1, inverted, [](ItemList& l) { l.Value(Z_CTRL, Ctrl(0, 27)); }, 100},
		{"upper 64", 1, upper, [](ItemList& l) { l.Value(Z_CTRL, Ctrl(0, 64)); }, 0},
		{"upper 127", 1, upper, [](ItemList& l) { l.Value(Z_CTRL, Ctrl(0, 127)); }, 126},
		{"upper 63", 1, upper, [](ItemList& l) { l.Value(Z_CTRL, Ctrl(0, 63)); }, -1},
		{"lower 0", 1, lower, [](ItemList& l) { l.Value(Z_CTRL, Ctrl(0, 0)); }, 126},
		{"lower 63", 1, lower, [](ItemList& l) { l.Value(Z_CTRL, Ctrl(0, 63)); }, 0},
		{"lower 64", 1, lower, [](ItemList& l) { l.Value(Z_CTRL, Ctrl(0, 64)); }, 0},
		{"lower 65", 1, lower, [](ItemList& l) { l.Value(Z_CTRL, Ctrl(0, 65)); }, -1},
		{"index 4", 5, direct, [](ItemList& l) { l.Value(Z_CTRL, Ctrl(3, 9)).Value(Z_CTRL, Ctrl(4, 44)); }, 44},
		{"other kinds and indexes", 1, direct,
		 [](ItemList& l) { l.Value(Z_CTRL, Ctrl(1, 9)).Value(Z_CTRL, Ctrl(0, 9, 1)).Value(Z_SWCH, 1); }, -1},
		{"the first match ends the call", 1, direct,
		 [](ItemList& l) { l.Value(Z_CTRL, Ctrl(0, 10)).Value(Z_CTRL, Ctrl(0, 20)); }, 10},
		{"a rejected value does not", 1, upper,
		 [](ItemList& l) { l.Value(Z_CTRL, Ctrl(0, 30)).Time(5).Value(Z_CTRL, Ctrl(0, 100)); }, 72},
		{"MV: the last event decides", mv, direct,
		 [](ItemList& l) { l.Midi({Ev(0x90, 60, 90), Ev(0xB0, 7, 20), Ev(0xC0, 5), Ev(0xF8)}); }, 20},
		{"MV: channel pressure and bend", mv, direct,
		 [](ItemList& l) { l.Midi({Ev(0xE0, 3, 70), Ev(0xD2, 33, 99)}); }, 33},
		{"MV: bytes past 127 count as 127", mv, direct, [](ItemList& l) { l.Midi({Ev(0xA0, 1, 200)}); }, 127},
		{"MV ignores control items", mv, direct, [](ItemList& l) { l.Value(Z_CTRL, Ctrl(0, 5)); }, -1},
		{"index 1 ignores MIDI", 1, direct, [](ItemList& l) { l.Midi({Ev(0x90, 1, 2)}); }, -1},
	};
	// Each case uses a fresh element, so state from one case cannot reach the next.
	for (const Case& c : cases) {
		Element& e = runtime.Open("Pressdrive");
		Configure(e, c.savedIndex, c.scaling);
		ItemList list;
		c.items(list);
		Delivery before = list.snapshot();
		EXPECT_EQ(e.Call("Drive", list), 0) << c.name;
		Delivery after = list.snapshot();
		// Drive passes its items on unchanged whether or not a value was taken; the payload
		// snapshots before and after must match.
		ASSERT_EQ(after.size(), before.size());
		for (size_t i = 0; i < after.size(); i++)
			EXPECT_EQ(after[i].payload, before[i].payload) << c.name;
		if (c.pressure < 0) {
			EXPECT_TRUE(Quiet(e, kPort)) << c.name;
		} else {
			EXPECT_EQ(NextPacket(e, kPort), std::vector<MIDISeq>{Ev(0xD0, c.pressure)}) << c.name;
			// The longer wait shows that one taken value gives exactly one packet.
			EXPECT_TRUE(Quiet(e, kPort, 20000)) << c.name;
		}
	}
}

TEST_F(PressdriveTest, SliderAndPopUps)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver panel(element);
	panel.Drag("Pressure:", 90);
	std::vector<MIDISeq> last;
	Delivery delivery;
	while (element.Pull(kPort, &delivery, kQuiet))
		last = delivery[1].events();
	EXPECT_EQ(last, std::vector<MIDISeq>{Ev(0xD0, 90)});
	panel.Choose("only <= 64");
	panel.Choose("MV");
	BMessage saved = Saved(element);
	EXPECT_EQ(saved.GetInt32("ctrl_index", -1), 10000);
	EXPECT_EQ(saved.GetInt32("ctrl_scaling", -1), 3);
	// The control input does not move the slider.
	ItemList list;
	list.Midi({Ev(0xB0, 1, 0)});
	element.Call("Drive", list);
	// Lower half with MV: controller value 0 gives 2 × (63 − 0) = 126, and the control input sets
	// the element's pressure without moving the slider, which stays at 90.
	EXPECT_EQ(NextPacket(element, kPort), std::vector<MIDISeq>{Ev(0xD0, 126)});
	panel.WithPanel([](BWindow* window) {
		auto* slider = dynamic_cast<ZMSlider*>(window->FindView("Pressure:"));
		ASSERT_NE(slider, nullptr);
		EXPECT_EQ(slider->Value(), 90);
	});
}

TEST_F(PressdriveTest, SavedStateAndQuietLoad)
{
	BMessage state;
	state.AddInt32("ctrl_index", 3);
	state.AddInt32("ctrl_scaling", 1);
	element.SetState(&state);
	ASSERT_EQ(element.ShowPanel(), 0);
	ItemList list;
	list.Value(Z_CTRL, Ctrl(2, 7));
	EXPECT_EQ(element.Call("Drive", list), 0);
	// Before LoadComplete a matching Drive item sends nothing; after it, LoadComplete itself sends
	// nothing, and the next call sends 127 − 7 = 120 from the inverted scaling.
	EXPECT_TRUE(Quiet(element, kPort));
	element.LoadComplete();
	EXPECT_TRUE(Quiet(element, kPort));
	EXPECT_EQ(element.Call("Drive", list), 0);
	EXPECT_EQ(NextPacket(element, kPort), std::vector<MIDISeq>{Ev(0xD0, 120)});
	BMessage saved = Saved(element);
	EXPECT_EQ(saved.GetInt32("ctrl_index", -1), 3);
	EXPECT_EQ(saved.GetInt32("ctrl_scaling", -1), 1);

	// Older and unknown values: "ctrl_invert" stands in for the scaling,
	// which falls back to direct when neither is given; an index outside
	// 1 to 8 and 10000 is not taken.
	struct Case {
		std::map<std::string, int32> keys;
		int32 index, scaling;
	} cases[] = {
		{{{"ctrl_invert", 1}}, 3, 1},
		{{{"ctrl_index", 9}}, 3, 0},
		{{{"ctrl_index", 0}, {"ctrl_scaling", 2}}, 3, 2},
		{{{"ctrl_index", 10000}, {"ctrl_scaling", 7}}, 10000, 0},
		{{{"ctrl_index", 8}}, 8, 0},
	};
	// The cases run in turn on one element, so an index that is not taken keeps the one before: 9
	// and 0 leave 3, then 10000 and 8 replace it; a missing or out-of-range scaling falls back to
	// 0.
	for (const Case& c : cases) {
		BMessage next;
		for (const auto& [key, value] : c.keys)
			next.AddInt32(key.c_str(), value);
		element.SetState(&next);
		BMessage out = Saved(element);
		EXPECT_EQ(out.GetInt32("ctrl_index", -1), c.index);
		EXPECT_EQ(out.GetInt32("ctrl_scaling", -1), c.scaling);
	}
}

TEST_F(PressdriveTest, ClosedElementLeavesTheItemsAlone)
{
	element.Close();
	ItemList list;
	list.Value(Z_CTRL, Ctrl(0, 5)).Midi({Ev(0x90, 1, 2)});
	// A closed element returns -1 from Drive and leaves the items and their MIDI events in place.
	EXPECT_EQ(element.Call("Drive", list), -1);
	ASSERT_NE(list.items(), nullptr);
	EXPECT_EQ(list.events(1), std::vector<MIDISeq>{Ev(0x90, 1, 2)});
	EXPECT_TRUE(Quiet(element, kPort));
}

/*
 * Tests the Holdback module through the test runtime, where each test opens its own element and
 * sets the delay by passing a state message with "delay" to SetState. Delay reads the value back
 * through SaveState. The tests cover registration, which stamp moves and how it wraps, how saved
 * state and the panel slider agree, and the real hold-back that happens once a time sorter is
 * connected downstream.
 */
#include <PanelProbe.h>

#include <vantrel/Actions.h>

#include <ZMSlider.h>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

class HoldbackTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Holdback");

	void SetDelay(Element& e, int32 delay)
	{
		BMessage state;
		state.AddInt32("delay", delay);
		e.SetState(&state);
	}

	int32 Delay(Element& e)
	{
		BMessage saved;
		e.SaveState(&saved);
		// The -1 default means a missing "delay" field cannot be mistaken for a zero delay.
		return saved.GetInt32("delay", -1);
	}
};

}  // namespace

TEST_F(HoldbackTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Set Delay Value");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Holdback");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].name, "");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_FILT));
	// A freshly opened element starts with no delay.
	EXPECT_EQ(Delay(element), 0);
}

TEST_F(HoldbackTest, OnlyTheFirstStampMovesAndItWrapsAt32Bits)
{
	// In the wrap case, 0xFFFFFF00 read as int32 is -256, and adding 1000 gives 744, which is
	// written as 1000 - 256.
	struct Case {
		const char* name;
		int32 delay;
		std::vector<int32> stamps;  // the 'MTIM' items, in order
		std::vector<int32> expected;
	} cases[] = {
		{"delay 250", 250, {1000}, {1250}},
		{"only the first of two", 250, {1000, 2000}, {1250, 2000}},
		{"no stamp: unchanged", 250, {}, {}},
		{"delay 0", 0, {1000, 7}, {1000, 7}},
		{"the millisecond clock wraps", 1000, {int32(0xFFFFFF00u)}, {1000 - 256}},
	};
	for (const Case& c : cases) {
		SetDelay(element, c.delay);
		ItemList list;
		// The MIDI packet is item 0 and the stamps follow it, so stamp i is compared at after[i +
		// 1].
		list.Midi({Ev(0x90, 60, 100), Ev(0x80, 60, 0, 0x03)});
		for (int32 stamp : c.stamps)
			list.Time(stamp);
		Delivery before = list.snapshot();
		EXPECT_EQ(element.Call("", list), 0) << c.name;
		Delivery after = list.snapshot();
		ASSERT_EQ(after.size(), before.size());
		EXPECT_EQ(after[0].payload, before[0].payload) << c.name << ": the packet is untouched";
		for (size_t i = 0; i < c.stamps.size(); i++)
			EXPECT_EQ(after[i + 1].value(), c.expected[i]) << c.name;
	}
}

TEST_F(HoldbackTest, SavedStateAndSliderAgreeOnTheDelay)
{
	SetDelay(element, 400);
	BMessage saved;
	element.SaveState(&saved);
	char* name;
	type_code type;
	// The saved message holds "window" first and "delay" second.
	ASSERT_EQ(saved.GetInfo(B_ANY_TYPE, 0, &name, &type), B_OK);
	EXPECT_STREQ(name, "window");
	ASSERT_EQ(saved.GetInfo(B_ANY_TYPE, 1, &name, &type), B_OK);
	EXPECT_STREQ(name, "delay");
	Element& copy = runtime.Open("Holdback");
	copy.SetState(&saved);
	EXPECT_EQ(Delay(copy), 400);
	// Out of the slider's range: brought into it.
	SetDelay(copy, 5000);
	EXPECT_EQ(Delay(copy), 1000);
	SetDelay(copy, -20);
	EXPECT_EQ(Delay(copy), 0);

	element.SetLabel("Late");
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver driver(element);
	driver.Drag("mSec Delay:", 120);
	EXPECT_EQ(Delay(element), 120);
	ItemList list;
	list.Time(10);
	element.Call("", list);
	// After the slider is dragged to 120, a stamp of 10 leaves the element as 130.
	EXPECT_EQ(list.snapshot()[0].value(), 130);
	SetDelay(element, 700);
	// A delay set through state after the panel exists must show in the slider too.
	driver.WithPanel([](BWindow* window) {
		ZMSlider* slider = dynamic_cast<ZMSlider*>(platform_input::FindControl(window, "mSec Delay:"));
		ASSERT_NE(slider, nullptr);
		EXPECT_EQ(slider->Value(), 700);
	});
}

TEST_F(HoldbackTest, ATimeSorterDownstreamHoldsTheEventsBack)
{
	Element& sorter = runtime.Open("Chronorder");
	runtime.Connect(element, "", sorter, "Through");
	SetDelay(element, 200);
	// Pull returns false when nothing arrives within its timeout.
	EXPECT_FALSE(sorter.Pull("Sorted", nullptr, 1000));  // the output waits on its empty queue
	int32 sent = now_ms();
	ItemList list;
	list.Time(sent).Midi({Ev(0x90, 64, 90)});
	element.Inject("", list);
	Delivery out;
	ASSERT_TRUE(sorter.Pull("Sorted", &out, kDeadline));
	// The delivered stamp lies at least the 200 ms delay after the send time, and the MIDI at
	// index 1 arrives unchanged.
	EXPECT_GE(out[0].value() - sent, 200);
	EXPECT_EQ(out[1].events(), std::vector<MIDISeq>{Ev(0x90, 64, 90)});
}

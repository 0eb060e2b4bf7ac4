#include <GeneratorProbe.h>

#include <vantrel/Actions.h>

#include <Slider.h>
#include <TextControl.h>
#include <Window.h>

#include <map>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

const std::string kPort = "Drawbars";

MIDISeq CC(int controller, int value)
{
	return Ev(0xB0, controller, value);
}

std::vector<MIDISeq> AllBars(int base, const std::vector<int>& values)
{
	std::vector<MIDISeq> events;
	for (size_t bar = 0; bar < values.size(); bar++)
		if (base + int(bar) <= 127)
			events.push_back(CC(base + int(bar), values[bar]));
	return events;
}

class DrawbarsTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Drawbars", "bars");

	void SetUp() override { ASSERT_EQ(element.ShowPanel(), 0); }

	// Restores a state and completes the load, as a diagram load does.
	void Load(Element& e, const BMessage& state)
	{
		BMessage copy(state);
		e.SetState(&copy);
		e.LoadComplete();
	}

	BSlider* Bar(BWindow* window, int bar)
	{
		std::string name = "drawbar" + std::to_string(bar);
		return dynamic_cast<BSlider*>(window->FindView(name.c_str()));
	}

	std::string FieldText(const char* name)
	{
		std::string text;
		PanelDriver(element).WithPanel([&](BWindow* window) {
			if (auto* field = dynamic_cast<BTextControl*>(window->FindView(name)))
				text = field->Text();
		});
		return text;
	}

	// Every packet until the port falls quiet.
	std::vector<std::vector<MIDISeq>> Drain()
	{
		std::vector<std::vector<MIDISeq>> packets;
		Delivery delivery;
		while (element.Pull(kPort, &delivery, kQuiet))
			packets.push_back(delivery[1].events());
		return packets;
	}
};

}  // namespace

TEST_F(DrawbarsTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Drawbars");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Drawbars");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].name, kPort);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_NE(module.loadComplete, nullptr);
}

TEST_F(DrawbarsTest, LevelsMapOntoMinToMax)
{
	struct Case {
		const char* name;
		std::map<std::string, int32> state;
		std::vector<MIDISeq> sent;
	} cases[] = {
		{"defaults: all bars at rest", {}, AllBars(20, {0, 0, 0, 0, 0, 0, 0, 0, 0})},
		{"levels 0 to 8, 127.5 truncated",
		 {{"drawbar1", 1}, {"drawbar2", 2}, {"drawbar3", 3}, {"drawbar4", 4}, {"drawbar5", 5},
		  {"drawbar6", 6}, {"drawbar7", 7}, {"drawbar8", 8}},
		 AllBars(20, {0, 16, 32, 48, 64, 79, 95, 111, 127})},
		{"four steps",
		 {{"bar_range", 4}, {"drawbar1", 1}, {"drawbar2", 2}, {"drawbar3", 3}, {"drawbar4", 4}},
		 AllBars(20, {0, 32, 64, 95, 127, 0, 0, 0, 0})},
		{"min 10, max 20", {{"val_min", 10}, {"val_max", 20}, {"drawbar0", 8}, {"drawbar1", 4}},
		 AllBars(20, {20, 15, 10, 10, 10, 10, 10, 10, 10})},
		{"min above max", {{"val_min", 100}, {"val_max", 0}, {"drawbar0", 8}},
		 AllBars(20, {0, 100, 100, 100, 100, 100, 100, 100, 100})},
		{"values below 0 are sent as 0", {{"val_min", -50}, {"val_max", 127}, {"drawbar0", 8}},
		 AllBars(20, {127, 0, 0, 0, 0, 0, 0, 0, 0})},
		{"the older form", {{"controller", 30}, {"drawbar2", 2}, {"drawbar8", 8}},
		 AllBars(30, {0, 0, 2, 0, 0, 0, 0, 0, 8})},
		// Controller 128 does not exist: bar 8 is left out.
		{"CC base 120", {{"cntrlr_base", 120}, {"drawbar7", 8}, {"drawbar8", 8}},
		 AllBars(120, {0, 0, 0, 0, 0, 0, 0, 127})},
		{"a steps value below 4 counts as 4", {{"bar_range", 0}, {"drawbar0", 4}},
		 AllBars(20, {127, 0, 0, 0, 0, 0, 0, 0, 0})},
	};
	for (const Case& c : cases) {
		Element& e = runtime.Open("Drawbars");
		ASSERT_EQ(e.ShowPanel(), 0);
		BMessage state;
		for (const auto& [key, value] : c.state)
			state.AddInt32(key.c_str(), value);
		Load(e, state);
		PanelDriver(e).Click("Send All");
		Delivery delivery;
		ASSERT_TRUE(e.Pull(kPort, &delivery, kDeadline)) << c.name;
		EXPECT_EQ(delivery[1].events(), c.sent) << c.name;
	}
}

TEST_F(DrawbarsTest, WhenSetSendsOnReleaseAndContinuousAtEveryStep)
{
	PanelDriver panel(element);
	// The bars of a new element are all marked: the first packet sets them all.
	panel.Drag("drawbar0", 0);
	EXPECT_EQ(NextPacket(element, kPort), AllBars(20, {127, 0, 0, 0, 0, 0, 0, 0, 0}));
	EXPECT_TRUE(Quiet(element, kPort));
	panel.Drag("drawbar0", 1);
	EXPECT_EQ(NextPacket(element, kPort), std::vector<MIDISeq>{CC(20, 111)});
	// A request with nothing changed yields only the terminator.
	panel.Post(BMessage('smup'));
	EXPECT_EQ(NextPacket(element, kPort), std::vector<MIDISeq>{});

	panel.Choose("Continuous");
	// Letting go sends nothing more in Continuous mode.
	panel.Post(BMessage('smup'));
	EXPECT_TRUE(Quiet(element, kPort));
	panel.Drag("drawbar1", 0);
	std::vector<std::vector<MIDISeq>> packets = Drain();
	// One request per step of the drag; packets built after the last
	// change hold only the terminator.
	ASSERT_GE(packets.size(), 1u);
	std::vector<MIDISeq> last;
	for (const auto& packet : packets) {
		for (const MIDISeq& event : packet) {
			EXPECT_EQ(event.data1, 21);
			last = {event};
		}
	}
	EXPECT_EQ(last, std::vector<MIDISeq>{CC(21, 127)});
	BMessage saved;
	element.SaveState(&saved);
	EXPECT_EQ(saved.GetInt32("mode", -1), 1);
}

TEST_F(DrawbarsTest, StepsEntryRebuildsTheBarsAtRest)
{
	PanelDriver panel(element);
	panel.Click("Send All");
	NextPacket(element, kPort);
	panel.Drag("drawbar4", 2);
	EXPECT_EQ(NextPacket(element, kPort), std::vector<MIDISeq>{CC(24, 95)});
	panel.Type("Range", "2\n");
	EXPECT_EQ(FieldText("Range"), "4");
	// The rebuilt bars are at rest and marked changed, but nothing is sent
	// in When Set mode until the next request, which carries all nine.
	EXPECT_TRUE(Quiet(element, kPort));
	panel.WithPanel([&](BWindow* window) {
		BSlider* bar = Bar(window, 4);
		ASSERT_NE(bar, nullptr);
		EXPECT_EQ(bar->MaxValue(), 4);
		EXPECT_EQ(bar->Value(), 4);
	});
	panel.Drag("drawbar0", 1);
	EXPECT_EQ(NextPacket(element, kPort), AllBars(20, {95, 0, 0, 0, 0, 0, 0, 0, 0}));
	// Values past the limits are brought into 0 to 127.
	panel.Type("Max", "300\n");
	EXPECT_EQ(FieldText("Max"), "127");
	panel.Type("Base", "64\n");
	panel.Click("Send All");
	EXPECT_EQ(NextPacket(element, kPort), AllBars(64, {95, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(DrawbarsTest, ThumbColoursAndHashMarksAreReadable)
{
	const rgb_color brown = make_color(100, 0, 0), white = make_color(255, 255, 255), black = make_color(0, 0, 0);
	const rgb_color colours[9] = {brown, brown, white, white, black, white, black, black, white};
	PanelDriver(element).WithPanel([&](BWindow* window) {
		for (int bar = 0; bar < 9; bar++) {
			BSlider* slider = Bar(window, bar);
			ASSERT_NE(slider, nullptr);
			EXPECT_EQ(slider->ThumbColor(), colours[bar]) << "bar " << bar;
			EXPECT_EQ(slider->BarColor(), make_color(0, 0, 180));
			EXPECT_EQ(slider->HashMarks(), B_HASH_MARKS_BOTH);
			EXPECT_EQ(slider->HashMarkCount(), 9);
		}
	});
	// Steps -> hash marks shown.
	const std::pair<int32, int32> hashes[] = {
		{4, 5}, {5, 7}, {16, 17}, {17, 9}, {20, 11}, {30, 11}, {32, 5}, {40, 5}, {64, 9}, {100, 11}, {127, 17}};
	for (auto [steps, marks] : hashes) {
		BMessage state;
		state.AddInt32("bar_range", steps);
		Load(element, state);
		PanelDriver(element).WithPanel([&](BWindow* window) {
			EXPECT_EQ(Bar(window, 0)->HashMarkCount(), marks) << steps << " steps";
			EXPECT_EQ(Bar(window, 8)->MaxValue(), steps);
		});
	}
}

TEST_F(DrawbarsTest, PiledUpRequestsGiveOneFullPacketThenEmptyOnes)
{
	// The port has not run yet: three requests wait in the queue.
	PanelDriver panel(element);
	for (int i = 0; i < 3; i++)
		panel.Click("Send All");
	EXPECT_EQ(NextPacket(element, kPort), AllBars(20, {0, 0, 0, 0, 0, 0, 0, 0, 0}));
	EXPECT_EQ(NextPacket(element, kPort), std::vector<MIDISeq>{});
	EXPECT_EQ(NextPacket(element, kPort), std::vector<MIDISeq>{});
	EXPECT_TRUE(Quiet(element, kPort));
}

TEST_F(DrawbarsTest, SavedStateRoundTripAndQuietLoad)
{
	PanelDriver panel(element);
	panel.Type("Base", "40\n");
	panel.Type("Range", "16\n");
	panel.Type("Min", "5\n");
	panel.Type("Max", "100\n");
	panel.Drag("drawbar2", 4);
	panel.Choose("Continuous");
	Drain();
	BMessage saved;
	element.SaveState(&saved);
	EXPECT_EQ(saved.GetInt32("cntrlr_base", -1), 40);
	EXPECT_EQ(saved.GetInt32("bar_range", -1), 16);
	EXPECT_EQ(saved.GetInt32("val_min", -1), 5);
	EXPECT_EQ(saved.GetInt32("val_max", -1), 100);
	EXPECT_EQ(saved.GetInt32("mode", -1), 1);
	EXPECT_EQ(saved.GetInt32("drawbar2", -1), 12);
	EXPECT_EQ(saved.GetInt32("drawbar3", -1), 0);

	// A restored element in Continuous mode rebuilds and moves its bars
	// without sending; showing its panel before the load is complete does
	// not lift the hold either.
	Element& copy = runtime.Open("Drawbars");
	BMessage state(saved);
	copy.SetState(&state);
	ASSERT_EQ(copy.ShowPanel(), 0);
	PanelDriver(copy).Drag("drawbar0", 15);
	EXPECT_TRUE(Quiet(copy, kPort));
	copy.LoadComplete();
	EXPECT_TRUE(Quiet(copy, kPort));
	BMessage again;
	copy.SaveState(&again);
	for (const char* key : {"cntrlr_base", "bar_range", "val_min", "val_max", "mode", "drawbar2", "drawbar3"})
		EXPECT_EQ(again.GetInt32(key, -1), saved.GetInt32(key, -2)) << key;
	EXPECT_EQ(again.GetInt32("drawbar0", -1), 1);
	// The bars moved by the load are still marked and go out with the
	// next packet: every bar (the rebuild), bar 2 at level 12 and bar 0 at 1.
	PanelDriver(copy).Drag("drawbar1", 15);
	std::vector<MIDISeq> first = NextPacket(copy, kPort);
	int scaled12 = int(12 * (95.0f / 16) + 0.5f + 5);
	int scaled1 = int(1 * (95.0f / 16) + 0.5f + 5);
	EXPECT_EQ(first, AllBars(40, {scaled1, scaled1, scaled12, 5, 5, 5, 5, 5, 5}));
}

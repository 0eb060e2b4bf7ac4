/*
 * Drives the Paramdial generator through its panel and saved state and checks the RPN packets on
 * its output port. Each test opens a fresh element with its panel shown and acts on named views
 * through PanelDriver. It then pulls packets with NextPacket, or uses Quiet to check that none are
 * waiting.
 */
#include <GeneratorProbe.h>

#include <vantrel/Actions.h>

#include <Button.h>
#include <ListView.h>
#include <Window.h>
#include <ZMSlider.h>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

const std::string kPort = "Parameter Out";

std::vector<MIDISeq> Rpn(int parameter, int value)
{
	// Standard RPN framing on channel 1: controller 101 gets the parameter's high seven bits, 100
	// its low seven, 6 the value, then 101 and 100 at 127 close the selection; Rpn(1, 64) gives
	// 101=0, 100=1, 6=64, 101=127, 100=127.
	return {Ev(0xB0, 101, parameter >> 7), Ev(0xB0, 100, parameter & 0x7F), Ev(0xB0, 6, value),
		Ev(0xB0, 101, 127), Ev(0xB0, 100, 127)};
}

class ParamdialTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Paramdial", "rpn");
	PanelDriver panel{element};

	// Every test needs the panel up, since PanelDriver finds its views by name; a nonzero return
	// stops the test at once.
	void SetUp() override { ASSERT_EQ(element.ShowPanel(), 0); }

	// Which of SEND, " 0 ", " 64 ", " 127 " shows as the last sender.
	std::vector<int32> Tags()
	{
		std::vector<int32> tags;
		panel.WithPanel([&](BWindow* window) {
			// The OK button's Value comes first, then each button sibling after it in order, so
			// after a click on 127 the vector reads {0, 0, 0, 1}.
			tags.push_back(dynamic_cast<BButton*>(window->FindView("OK button"))->Value());
			BView* view = window->FindView("OK button");
			for (BView* next = view->NextSibling(); next; next = next->NextSibling())
				if (auto* button = dynamic_cast<BButton*>(next))
					tags.push_back(button->Value());
		});
		return tags;
	}
};

}  // namespace

TEST_F(ParamdialTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "RPN Setting");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Paramdial");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].name, kPort);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_NE(module.loadComplete, nullptr);
}

TEST_F(ParamdialTest, SendPresetsAndListChoice)
{
	panel.Click("SEND");
	EXPECT_EQ(NextPacket(element, kPort), Rpn(0, 0));
	EXPECT_EQ(Tags(), (std::vector<int32>{1, 0, 0, 0}));

	// Choosing a tuning centres the value without sending.
	panel.Select("Parameter", {1});
	EXPECT_TRUE(Quiet(element, kPort));
	panel.Click("SEND");
	EXPECT_EQ(NextPacket(element, kPort), Rpn(1, 64));

	// A preset goes out once; SEND goes back to the slider's value.
	panel.Click("127");
	EXPECT_EQ(NextPacket(element, kPort), Rpn(1, 127));
	EXPECT_EQ(Tags(), (std::vector<int32>{0, 0, 0, 1}));
	panel.Click("SEND");
	EXPECT_EQ(NextPacket(element, kPort), Rpn(1, 64));
	panel.Click("0");
	EXPECT_EQ(NextPacket(element, kPort), Rpn(1, 0));

	// Choosing the entry that is already the parameter keeps the value.
	panel.Drag("Parameter Value:", 10);
	panel.Select("Parameter", {1}, true);
	panel.Select("Parameter", {4});
	panel.Click("SEND");
	EXPECT_EQ(NextPacket(element, kPort), Rpn(4, 0));
	panel.Drag("Parameter Value:", 10);
	// Parameter 4 is already chosen, so the dragged 10 survives and SEND carries Rpn(4, 10),
	// unlike the switch from 1 to 4 above, which sent 0.
	panel.Select("Parameter", {4}, true);
	panel.Click("SEND");
	EXPECT_EQ(NextPacket(element, kPort), Rpn(4, 10));
	// Each action above has been matched to exactly one packet; nothing is left over.
	EXPECT_TRUE(Quiet(element, kPort));
}

TEST_F(ParamdialTest, ModesDecideWhatTheSliderSends)
{
	// Single: the slider alone sends nothing.
	panel.Drag("Parameter Value:", 30);
	EXPECT_TRUE(Quiet(element, kPort));
	panel.Choose("When Set");
	panel.Drag("Parameter Value:", 40);
	EXPECT_EQ(NextPacket(element, kPort), Rpn(0, 40));
	EXPECT_EQ(Tags()[0], 1);
	EXPECT_TRUE(Quiet(element, kPort));
	panel.Choose("Continuous");
	panel.Drag("Parameter Value:", 50);
	std::vector<MIDISeq> last;
	Delivery delivery;
	// Continuous mode may send several packets during one drag; pulling until none arrives within
	// kQuiet keeps the events of the last delivery's second item, which must carry 50.
	while (element.Pull(kPort, &delivery, kQuiet))
		last = delivery[1].events();
	EXPECT_EQ(last, Rpn(0, 50));
	panel.Post(BMessage('smup'));
	EXPECT_TRUE(Quiet(element, kPort));
	// Choosing a parameter moves the slider but sends nothing.
	panel.Select("Parameter", {2});
	EXPECT_TRUE(Quiet(element, kPort));
}

TEST_F(ParamdialTest, LoadedDiagramSendsOnceWhenComplete)
{
	Element& loaded = runtime.Open("Paramdial");
	BMessage state;
	state.AddInt32("parameter", 2);
	state.AddInt32("mode", 2);
	state.AddInt32("value", 100);
	loaded.SetState(&state);
	// SetState alone sends nothing; the packet waits for LoadComplete.
	EXPECT_TRUE(Quiet(loaded, kPort));
	loaded.LoadComplete();
	EXPECT_EQ(NextPacket(loaded, kPort), Rpn(2, 100));
	EXPECT_TRUE(Quiet(loaded, kPort));
	BMessage saved;
	loaded.SaveState(&saved);
	EXPECT_EQ(saved.GetInt32("parameter", -1), 2);
	EXPECT_EQ(saved.GetInt32("mode", -1), 2);
	EXPECT_EQ(saved.GetInt32("value", -1), 100);
	ASSERT_EQ(loaded.ShowPanel(), 0);
	PanelDriver(loaded).WithPanel([](BWindow* window) {
		EXPECT_EQ(dynamic_cast<BListView*>(window->FindView("Parameter"))->CurrentSelection(), 2);
		EXPECT_EQ(dynamic_cast<ZMSlider*>(window->FindView("Parameter Value:"))->Value(), 100);
	});
	// Values past seven bits are kept to them.
	BMessage wide;
	wide.AddInt32("value", 300);
	wide.AddInt32("parameter", 0x4005);
	loaded.SetState(&wide);
	loaded.LoadComplete();
	// Value 300 is clamped to 127 rather than masked, which would give 44, while parameter 0x4005
	// keeps its low seven bits, 5.
	EXPECT_EQ(NextPacket(loaded, kPort), Rpn(5, 127));
}

TEST_F(ParamdialTest, SettingsRestoredWhileThePanelIsOpenAreKept)
{
	// The panel shows each restored parameter by selecting it in its list;
	// that selection must not be taken later for the user's choice.
	int kept = 0;
	for (int32 round = 0; round < 200; round++) {
		BMessage state;
		state.AddInt32("parameter", round % 5);
		state.AddInt32("value", 100 + round % 20);
		element.SetState(&state);
		BMessage saved;
		element.SaveState(&saved);
		// Round 7, for example, restores parameter 2 and value 107; a round counts only when
		// SaveState returns both unchanged.
		kept += saved.GetInt32("parameter", -1) == round % 5 && saved.GetInt32("value", -1) == 100 + round % 20;
	}
	EXPECT_EQ(kept, 200);
}

/*
 * Drives the Warpwheel generator through a test runtime: the fixture opens one element and shows
 * its panel, and each test moves the "Pitch Bend" slider inside the panel's window, then reads
 * what the "Warpwheel" port hands out. The expected events are channel-1 pitch bends whose 14-bit
 * value is the slider value plus 8192, low seven bits first. After a drag to 6000 the last packet
 * must be the centred bend and the slider must read 0. Saved state must hold only the panel frame.
 */
#include <GeneratorProbe.h>

#include <vantrel/Actions.h>

#include <Window.h>
#include <ZMSlider.h>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

const std::string kPort = "Warpwheel";

class WarpwheelTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	// Members are built in declaration order, so runtime exists before element is opened from it.
	Element& element = runtime.Open("Warpwheel", "wheel");

	void SetUp() override { ASSERT_EQ(element.ShowPanel(), 0); }
};

}  // namespace

TEST_F(WarpwheelTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Pitch Bend Source");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Warpwheel");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].name, kPort);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_EQ(module.loadComplete, nullptr);
}

TEST_F(WarpwheelTest, BendsAcrossTheRange)
{
	// Each expected bend is the slider value plus 8192, split into seven-bit halves: 1000 gives
	// 9192, so the low byte is 1000 & 0x7F = 104 and the high byte is 9192 >> 7 = 71; -1 gives
	// 8191, that is 0x7F and 0x3F.
	const std::pair<long, MIDISeq> cases[] = {
		{0, Ev(0xE0, 0x00, 0x40)},
		{-8192, Ev(0xE0, 0x00, 0x00)},
		{8191, Ev(0xE0, 0x7F, 0x7F)},
		{-1, Ev(0xE0, 0x7F, 0x3F)},
		{1000, Ev(0xE0, 1000 & 0x7F, (1000 + 8192) >> 7)},
		{20000, Ev(0xE0, 0x7F, 0x7F)},  // the slider keeps to its range
	};
	for (const auto& [bend, sent] : cases) {
		PanelDriver(element).WithPanel([&](BWindow* window) {
			auto* slider = dynamic_cast<ZMSlider*>(window->FindView("Pitch Bend"));
			ASSERT_NE(slider, nullptr);
			slider->SetValue(bend);
		});
		EXPECT_EQ(NextPacket(element, kPort), std::vector<MIDISeq>{sent}) << bend;
	}
}

TEST_F(WarpwheelTest, LettingGoSpringsBackToTheCentre)
{
	PanelDriver panel(element);
	panel.Drag("Pitch Bend", 6000);
	std::vector<std::vector<MIDISeq>> packets;
	Delivery delivery;
	while (element.Pull(kPort, &delivery, kQuiet))
		packets.push_back(delivery[1].events());
	// Each packet is built from the bend when the port gets to it, so how
	// many show the bend away from the centre depends on timing; the last
	// is always the centre.
	ASSERT_GE(packets.size(), 2u);
	for (const auto& packet : packets)
		ASSERT_EQ(packet.size(), 1u);
	EXPECT_EQ(packets.back(), std::vector<MIDISeq>{Ev(0xE0, 0x00, 0x40)});
	panel.WithPanel([](BWindow* window) {
		EXPECT_EQ(dynamic_cast<ZMSlider*>(window->FindView("Pitch Bend"))->Value(), 0);
	});
}

TEST_F(WarpwheelTest, StateHoldsOnlyThePanelFrame)
{
	BMessage state;
	state.AddRect("window", BRect(30, 40, 300, 110));
	element.SetState(&state);
	EXPECT_TRUE(Quiet(element, kPort));
	BMessage saved;
	element.SaveState(&saved);
	EXPECT_EQ(saved.GetRect("window", BRect()).LeftTop(), BPoint(30, 40));
	// A single name means the window frame is the only thing saved.
	EXPECT_EQ(saved.CountNames(B_ANY_TYPE), 1);
}

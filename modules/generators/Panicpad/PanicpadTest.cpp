#include <GeneratorProbe.h>

#include <vantrel/Actions.h>
#include <vantrel/Diagram.h>

#include <OS.h>

#include <atomic>
#include <thread>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

const MIDISeq kReset = Ev(0xFF);
const std::string kPort = "System Reset";

}  // namespace

class PanicpadTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Panicpad", "panic");
};

TEST_F(PanicpadTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "MIDI System Reset");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Panicpad");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].name, kPort);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_EQ(module.loadComplete, nullptr);
}

TEST_F(PanicpadTest, EachPressSendsOneSystemReset)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver panel(element);
	// Pressed before the port runs and while it runs: one packet per press.
	panel.Click("RESET");
	panel.Click("RESET");
	EXPECT_EQ(NextPacket(element, kPort), std::vector<MIDISeq>{kReset});
	EXPECT_EQ(NextPacket(element, kPort), std::vector<MIDISeq>{kReset});
	panel.Click("RESET");
	Delivery delivery;
	ASSERT_TRUE(element.Pull(kPort, &delivery, kDeadline));
	EXPECT_EQ(delivery[1].events(), std::vector<MIDISeq>{kReset});
	EXPECT_EQ(delivery[1].slots()[1], Ev(0));
	// Six items: the time, the packet, four empty ones.
	ASSERT_EQ(delivery.size(), 6u);
	for (size_t i = 2; i < 6; i++)
		EXPECT_EQ(delivery[i].type, 0u);
	EXPECT_NEAR(delivery[0].value(), int32(system_time() / 1000), 5000);
	EXPECT_TRUE(Quiet(element, kPort));
}

TEST_F(PanicpadTest, LoadingAndShowingSendNothing)
{
	BMessage state;
	state.AddRect("window", BRect(50, 60, 150, 90));
	element.SetState(&state);
	element.LoadComplete();
	ASSERT_EQ(element.ShowPanel(), 0);
	ASSERT_EQ(element.ShowPanel(), 0);
	EXPECT_TRUE(Quiet(element, kPort));
	BMessage saved;
	element.SaveState(&saved);
	EXPECT_EQ(saved.GetRect("window", BRect()), BRect(50, 60, 150, 90));
}

TEST_F(PanicpadTest, CloseReleasesAWaitingPortAndItsItems)
{
	// The port called as the host calls it, in a thread of its own.
	ZPortFunc port = element.Port(kPort).info->function;
	ZItem* items = nullptr;
	int count = 0;
	std::atomic<int> result{1};
	std::atomic<int> packets{0};
	std::thread puller([&] {
		int r;
		while ((r = port(element.Handle(), items, count)) == 0)
			packets++;
		result = r;
	});
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver(element).Click("RESET");
	// After one packet the port goes back to waiting on the queue.
	EXPECT_TRUE(WaitFor([&] { return packets == 1; }));
	element.Close();
	puller.join();
	EXPECT_EQ(result, -1);
	EXPECT_EQ(items, nullptr);
	EXPECT_EQ(count, 0);
	// A closed element's port returns at once.
	EXPECT_EQ(port(element.Handle(), items, count), -1);
}

TEST_F(PanicpadTest, ShutdownWithARunningPortReportsNothingStuck)
{
	element.StartSources();
	Element& other = runtime.Open("Panicpad");
	other.StartSources();
	EXPECT_EQ(runtime.Shutdown(), std::vector<std::string>{});
}

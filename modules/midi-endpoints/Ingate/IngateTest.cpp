#include <MidiProbe.h>
#include <PanelProbe.h>

#include <TextControl.h>

#include <future>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

bool IsPublished(const char* name)
{
	BMidiConsumer* c = find_consumer(name);
	if (c)
		c->Release();
	return c != nullptr;
}

class IngateTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Ingate");
	BMidiLocalProducer* keys = new BMidiLocalProducer("ig test keys");

	void TearDown() override
	{
		runtime.Shutdown();
		keys->Release();
	}
	// Publishes the element's consumer under the name and connects the
	// test's producer to it.
	void PublishAndConnect(const char* name)
	{
		BMessage state;
		state.AddString("name", name);
		element.SetState(&state);
		BMidiConsumer* in = find_consumer(name);
		ASSERT_NE(in, nullptr);
		ASSERT_EQ(keys->Connect(in), B_OK);
		in->Release();
	}
};

}  // namespace

TEST_F(IngateTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Accept External MIDI");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Ingate");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].name, "MIDI");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
}

// A name typed into the panel publishes a consumer with the module's icon;
// what a producer connected to it sends comes out of the port.
TEST_F(IngateTest, TypedNamePublishesAConsumerThatFeedsThePort)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	BWindow* panel = FindPanel("Panel");
	ASSERT_NE(panel, nullptr);
	std::string why;
	ASSERT_EQ(platform_input::TypeText(panel, "Name", "ig keys in\n", true, &why), B_OK) << why;
	// The panel's thread publishes the consumer when it handles the entry.
	BMidiConsumer* in = nullptr;
	ASSERT_TRUE(WaitFor([&] { return (in = find_consumer("ig keys in")) != nullptr; }));
	BMessage properties;
	in->GetProperties(&properties);
	const void* icon = nullptr;
	ssize_t size = 0;
	ASSERT_EQ(properties.FindData("icon", 'VICN', &icon, &size), B_OK);
	EXPECT_GT(size, 0);
	ASSERT_EQ(keys->Connect(in), B_OK);
	in->Release();
	element.StartSources();
	Delivery out;
	ASSERT_TRUE(WaitFor([&] {
		keys->SprayControlChange(4, 7, 99, 2500000);
		return element.Pull("MIDI", &out, 20000) && !out[1].events().empty();
	}));
	EXPECT_EQ(out[0].value(), 2500);
	EXPECT_EQ(out[1].events().at(0), Ev(0xB4, 7, 99));
	uint8 body[] = {1, 2, 3};
	keys->SpraySystemExclusive(body, 3);
	std::vector<uint8> got;
	ASSERT_TRUE(WaitFor([&] {
		if (element.Pull("MIDI", &out, 1000) && out[1].type == Z_MSYX)
			got = out[1].bytes();
		return !got.empty();
	}));
	EXPECT_EQ(got, (std::vector<uint8>{1, 2, 3}));

	BMessage state;
	element.SaveState(&state);
	EXPECT_STREQ(state.GetString("name", ""), "ig keys in");

	// A new name withdraws the old consumer and its connections.
	ASSERT_EQ(platform_input::TypeText(panel, "Name", "ig keys renamed\n", true, &why), B_OK) << why;
	EXPECT_TRUE(WaitFor([] { return IsPublished("ig keys renamed"); }));
	EXPECT_FALSE(IsPublished("ig keys in"));
	EXPECT_TRUE(ConnectedIds(keys).empty());
	// An empty one publishes nothing.
	ASSERT_EQ(platform_input::TypeText(panel, "Name", "\b\n", true, &why), B_OK) << why;
	EXPECT_TRUE(WaitFor([] { return !IsPublished("ig keys renamed"); }));
	BMessage empty;
	element.SaveState(&empty);
	EXPECT_FALSE(empty.HasString("name"));
}

TEST_F(IngateTest, SavedNameIsPublishedAndShown)
{
	BMessage state;
	state.AddString("name", "ig restored");
	element.SetState(&state);
	EXPECT_TRUE(IsPublished("ig restored"));
	BWindow* window = element.LockPanel();
	ASSERT_NE(window, nullptr);
	BTextControl* field = dynamic_cast<BTextControl*>(window->FindView("Name"));
	ASSERT_NE(field, nullptr);
	EXPECT_STREQ(field->Text(), "ig restored");
	window->Unlock();
	element.Close();
	EXPECT_FALSE(IsPublished("ig restored"));
}

// A burst of a hundred packets' worth arrives while the port's thread is
// busy downstream (held here in what watches its first delivery): once it
// comes back, every event comes out, in order, and nothing is dropped.
TEST_F(IngateTest, ABurstBetweenPullsComesOutWholeAndInOrder)
{
	SourceHold hold(element.Port("MIDI"));
	PublishAndConnect("ig burst in");
	element.StartSources();
	keys->SprayNoteOn(0, 1, 1);
	ASSERT_TRUE(hold.Held());

	constexpr int kSent = 100 * 32;
	std::vector<MIDISeq> sent;
	for (int i = 0; i < kSent; i++) {
		keys->SprayControlChange(2, uint8(i / 128), uint8(i % 128));
		sent.push_back(Ev(0xB2, i / 128, i % 128));
	}
	hold.Release();
	Delivery out;
	ASSERT_TRUE(element.Pull("MIDI", &out, kDeadline));
	EXPECT_EQ(out[1].events(), std::vector<MIDISeq>{Ev(0x90, 1, 1)});
	std::vector<Delivery> got;
	while (AllEvents(got).size() < sent.size() && element.Pull("MIDI", &out, kDeadline))
		got.push_back(out);
	EXPECT_EQ(AllEvents(got), sent);
	EXPECT_EQ(element.Dropped(), 0);
	runtime.Shutdown();
}

// Closing the element lets a consumer that waits for room in the full
// queue go, so that it can be withdrawn.
TEST_F(IngateTest, CloseWhileTheQueueIsFull)
{
	PublishAndConnect("ig full in");
	// Never pulled: 128 packets fill the queue, the rest wait.
	for (int i = 0; i < 200 * 32; i++)
		keys->SprayControlChange(0, 1, uint8(i % 128));
	auto closed = std::async(std::launch::async, [&] { element.Close(); });
	EXPECT_EQ(closed.wait_for(std::chrono::microseconds(kDeadline)), std::future_status::ready);
	EXPECT_FALSE(IsPublished("ig full in"));
}

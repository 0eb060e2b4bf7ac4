#include <MidiProbe.h>
#include <PanelProbe.h>

#include <TextControl.h>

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

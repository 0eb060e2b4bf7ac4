#include <MidiProbe.h>
#include <PanelProbe.h>

#include <thread>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

class OutgateTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Outgate");
	MidiRecorder* synth = new MidiRecorder("og test synth");

	void TearDown() override
	{
		runtime.Shutdown();
		synth->Release();
	}
	void Publish(const char* name)
	{
		BMessage state;
		state.AddString("name", name);
		element.SetState(&state);
	}
	// Connects the published producer of that name to the test's synth.
	void Listen(const char* name)
	{
		BMidiProducer* out = find_producer(name);
		ASSERT_NE(out, nullptr);
		ASSERT_EQ(out->Connect(synth), B_OK);
		out->Release();
	}
};

}  // namespace

TEST_F(OutgateTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "MIDI Stream Producer");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Outgate");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].name, "MIDI");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_FILT));
}

// Events go out at once, stamped with the time of the call whatever the
// list's 'MTIM' says; an empty name sends nothing.
TEST_F(OutgateTest, SendsThroughThePublishedProducerAtOnce)
{
	ItemList list;
	list.Time(int32(system_time() / 1000 + 60000)).Midi({Ev(0x97, 50, 60), Ev(0xFC)}).Sysex({0x41, 0x10});
	EXPECT_EQ(element.Call("MIDI", list), 0);

	Publish("og out");
	Listen("og out");
	BMidiProducer* out = find_producer("og out");
	BMessage properties;
	out->GetProperties(&properties);
	EXPECT_TRUE(properties.HasData("icon", 'VICN'));
	out->Release();
	synth->WithTimes(false);
	bigtime_t before = system_time();
	EXPECT_EQ(element.Call("MIDI", list), 0);
	ASSERT_TRUE(WaitFor([&] { return synth->Count() == 3; }));
	EXPECT_EQ(synth->Calls(),
		(std::vector<std::string>{"NoteOn 7 50 60", "SystemRealTime 252 0 0", "SystemExclusive 2"}));
	EXPECT_GE(synth->LastTime(), before);
	EXPECT_LE(synth->LastTime(), system_time());

	Publish("");
	EXPECT_EQ(find_producer("og out"), nullptr);
	EXPECT_EQ(element.Call("MIDI", list), 0);
	snooze(kQuiet);
	EXPECT_EQ(synth->Count(), 3u);
	BMessage state;
	element.SaveState(&state);
	EXPECT_FALSE(state.HasString("name"));
}

// A system-exclusive body goes out whole or not at all: one with a byte of
// 0x80 or more is not MIDI data (sent raw, the byte would end the message
// or start another), and one longer than system MIDI carries is refused
// too. Each is counted as dropped by the element.
TEST_F(OutgateTest, BodiesThatAreNotMidiDataOrTooLongAreNotSent)
{
	Publish("og bodies");
	Listen("og bodies");
	std::vector<uint8> longest(65536, 0x55), tooLong(65537, 0x55);
	ItemList list;
	list.Sysex({0x41, 0x80, 0x10})
		.Midi({Ev(0x90, 60, 1)})
		.Sysex({0x41, 0x10, 0xF7, 0x42})
		.Sysex(tooLong)
		.Sysex(longest)
		.Sysex({0x7F});
	EXPECT_EQ(element.Call("MIDI", list), 0);
	ASSERT_TRUE(WaitFor([&] { return synth->Count() == 3; }));
	EXPECT_EQ(synth->Calls(), (std::vector<std::string>{"NoteOn 0 60 1", "SystemExclusive 65536", "SystemExclusive 1"}));
	EXPECT_EQ(element.Dropped(), 3);
	snooze(kQuiet);
	EXPECT_EQ(synth->Count(), 3u);
}

// Sending while the panel publishes new names: the producer being used is
// never released under the send.
TEST_F(OutgateTest, SendingRacesPublishingSafely)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	BWindow* panel = FindPanel("Panel");
	ASSERT_NE(panel, nullptr);
	std::atomic<bool> stop{false};
	std::thread sender([&] {
		ItemList list;
		list.Midi({Ev(0x90, 1, 1), Ev(0x80, 1, 0)}).Sysex({1, 2, 3});
		while (!stop)
			EXPECT_EQ(element.Call("MIDI", list), 0);
	});
	std::string why;
	for (int i = 0; i < 40; i++) {
		std::string name = "og race " + std::to_string(i % 3) + "\n";
		ASSERT_EQ(platform_input::TypeText(panel, "Name", name.c_str(), true, &why), B_OK) << why;
	}
	stop = true;
	sender.join();
	BMessage state;
	element.SaveState(&state);
	EXPECT_STREQ(state.GetString("name", ""), "og race 0");
}

#include <MidiProbe.h>
#include <PanelProbe.h>

#include <future>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

class PortbindTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Portbind");

	void TearDown() override
	{
		runtime.Shutdown();
		for (BMidiEndpoint* e : owned)
			e->Release();
	}

	template <class T>
	T* Own(T* endpoint)
	{
		owned.push_back(endpoint);
		return endpoint;
	}
	BMidiLocalProducer* Keys(const char* name)
	{
		BMidiLocalProducer* p = Own(new BMidiLocalProducer(name));
		p->Register();
		return p;
	}
	MidiRecorder* Synth(const char* name)
	{
		MidiRecorder* c = Own(new MidiRecorder(name));
		c->Register();
		return c;
	}
	void Restore(Element& e, const char* key, const char* name)
	{
		BMessage state;
		state.AddString(key, name);
		e.SetState(&state);
	}
	std::string Saved(Element& e, const char* key)
	{
		BMessage state;
		e.SaveState(&state);
		return state.GetString(key, "");
	}
	// Calls "From MIDI In" directly, in this thread.
	int PullDirect(Element& e, ZItem*& items, int& count)
	{
		return e.Port("From MIDI In").info->function(e.Handle(), items, count);
	}

	std::vector<BMidiEndpoint*> owned;
};

}  // namespace

TEST_F(PortbindTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "MIDI External Endpoint Connection");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Portbind");
	ASSERT_EQ(module.Ports().size(), 2u);
	EXPECT_EQ(module.Ports()[0].name, "From MIDI In");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_EQ(module.Ports()[1].name, "MIDI Out");
	EXPECT_EQ(module.Ports()[1].kind, uint32(Z_FILT));
}

// Every kind of message from the source comes out as one event with
// marks 0, and the time item carries the kit's time in milliseconds.
TEST_F(PortbindTest, SourceMessagesComeOutAsEventsWithTheirTime)
{
	BMidiLocalProducer* keys = Keys("pb test keys");
	Restore(element, "source", "pb test keys");
	ASSERT_EQ(ConnectedIds(keys).size(), 1u);
	EXPECT_EQ(Saved(element, "source"), "pb test keys");
	// Sent before the port is first pulled: it waits there.
	keys->SprayNoteOn(3, 60, 100, 123456789);
	Delivery out;
	ASSERT_TRUE(element.Pull("From MIDI In", &out, kDeadline));
	EXPECT_EQ(out[0].type, uint32(Z_MTIM));
	EXPECT_EQ(out[0].value(), 123456);
	EXPECT_EQ(out[1].events(), std::vector<MIDISeq>{Ev(0x93, 60, 100)});

	keys->SprayNoteOff(1, 2, 3, 1000);
	keys->SprayKeyPressure(1, 4, 5, 1000);
	keys->SprayControlChange(1, 6, 7, 1000);
	keys->SprayProgramChange(1, 8, 1000);
	keys->SprayChannelPressure(1, 9, 1000);
	keys->SprayPitchBend(1, 10, 11, 1000);
	keys->SpraySystemCommon(0xF2, 12, 13, 1000);
	keys->SpraySystemRealTime(0xFA, 1000);
	std::vector<MIDISeq> expected = {Ev(0x81, 2, 3), Ev(0xA1, 4, 5), Ev(0xB1, 6, 7), Ev(0xC1, 8),
		Ev(0xD1, 9), Ev(0xE1, 10, 11), Ev(0xF2, 12, 13), Ev(0xFA)};
	std::vector<Delivery> got;
	while (AllEvents(got).size() < expected.size() && element.Pull("From MIDI In", &out, kDeadline))
		got.push_back(out);
	EXPECT_EQ(AllEvents(got), expected);
}

// The queue's rules, with the consumer's handlers called in this thread
// so that what is queued before each pull is known.
TEST_F(PortbindTest, PacketQueueRules)
{
	BMidiLocalProducer* keys = Keys("pb queue keys");
	Restore(element, "source", "pb queue keys");
	BMidiLocalConsumer* in = FirstConnection(keys);
	ASSERT_NE(in, nullptr);
	ZItem* items = nullptr;
	int count = 0;
	// What comes before the port's first call waits for it, in order: a
	// system-exclusive message between events keeps its place, each call
	// hands out one packet or message with the time of its last event.
	uint8 body[] = {0x43, 0x10, 0x4C};
	uint8 other[] = {0x7D};
	in->NoteOn(0, 1, 1, 5000);
	in->NoteOn(0, 2, 2, 6000);
	in->SystemExclusive(body, sizeof body, 7000);
	in->SystemExclusive(other, sizeof other, 7500);
	in->NoteOn(0, 3, 3, 8000);
	ASSERT_EQ(PullDirect(element, items, count), 0);
	ASSERT_EQ(count, 6);
	Delivery d = Snapshot(items, count);
	EXPECT_EQ(d[1].events(), (std::vector<MIDISeq>{Ev(0x90, 1, 1), Ev(0x90, 2, 2)}));
	EXPECT_EQ(d[0].value(), 6);
	for (int i = 2; i < 6; i++)
		EXPECT_EQ(items[i].type, 0u);
	ASSERT_EQ(PullDirect(element, items, count), 0);
	d = Snapshot(items, count);
	ASSERT_EQ(d[1].type, uint32(Z_MSYX));
	EXPECT_EQ(d[1].bytes(), std::vector<uint8>(body, body + sizeof body));
	EXPECT_EQ(d[0].value(), 7);
	ASSERT_EQ(PullDirect(element, items, count), 0);
	d = Snapshot(items, count);
	ASSERT_EQ(d[1].type, uint32(Z_MSYX));
	EXPECT_EQ(d[1].bytes(), std::vector<uint8>(other, other + sizeof other));
	ASSERT_EQ(PullDirect(element, items, count), 0);
	d = Snapshot(items, count);
	EXPECT_EQ(d[1].events(), std::vector<MIDISeq>{Ev(0x90, 3, 3)});
	EXPECT_EQ(d[0].value(), 8);

	// Nothing left: the next call waits for the next event.
	auto waiting = std::async(std::launch::async, [&] { return PullDirect(element, items, count); });
	EXPECT_EQ(waiting.wait_for(std::chrono::microseconds(kQuiet)), std::future_status::timeout);
	in->NoteOn(0, 5, 5, 8500);
	ASSERT_EQ(waiting.get(), 0);
	EXPECT_EQ(Snapshot(items, count)[1].events(), std::vector<MIDISeq>{Ev(0x90, 5, 5)});

	// 32 events fill a packet with no terminator; the 33rd starts another.
	std::vector<MIDISeq> full;
	for (int i = 0; i < 33; i++) {
		in->ControlChange(2, uint8(i), uint8(i), 9000 + i * 1000);
		full.push_back(Ev(0xB2, i, i));
	}
	ASSERT_EQ(PullDirect(element, items, count), 0);
	d = Snapshot(items, count);
	EXPECT_EQ(d[1].slots(), std::vector<MIDISeq>(full.begin(), full.end() - 1));
	EXPECT_EQ(d[0].value(), 40);
	ASSERT_EQ(PullDirect(element, items, count), 0);
	d = Snapshot(items, count);
	EXPECT_EQ(d[1].events(), std::vector<MIDISeq>{full.back()});
	EXPECT_EQ(d[0].value(), 41);

	// The line holds 128 packets or messages; then the consumer's thread
	// waits for the port, and nothing is dropped.
	for (int i = 0; i < 128; i++)
		in->SystemExclusive(body, sizeof body, 50000);
	auto blocked = std::async(std::launch::async, [&] { in->NoteOn(0, 4, 4, 60000); });
	EXPECT_EQ(blocked.wait_for(std::chrono::microseconds(kQuiet)), std::future_status::timeout);
	ASSERT_EQ(PullDirect(element, items, count), 0);
	EXPECT_EQ(blocked.wait_for(std::chrono::microseconds(kDeadline)), std::future_status::ready);
	for (int i = 1; i < 128; i++)
		ASSERT_EQ(PullDirect(element, items, count), 0);
	ASSERT_EQ(PullDirect(element, items, count), 0);
	EXPECT_EQ(Snapshot(items, count)[1].events(), std::vector<MIDISeq>{Ev(0x90, 4, 4)});
	EXPECT_EQ(element.Dropped(), 0);
	in->Release();
	clearItems(items, count);
}

TEST_F(PortbindTest, CloseReleasesABlockedPullAndEndsThePort)
{
	ZItem* items = nullptr;
	int count = 0;
	auto blocked = std::async(std::launch::async, [&] { return PullDirect(element, items, count); });
	EXPECT_EQ(blocked.wait_for(std::chrono::microseconds(kQuiet)), std::future_status::timeout);
	element.Close();
	ASSERT_EQ(blocked.wait_for(std::chrono::microseconds(kDeadline)), std::future_status::ready);
	// Woken without data: an empty packet, and no event ever came, time 0.
	EXPECT_EQ(blocked.get(), 0);
	Delivery d = Snapshot(items, count);
	EXPECT_TRUE(d[1].events().empty());
	EXPECT_EQ(d[0].value(), 0);
	EXPECT_EQ(PullDirect(element, items, count), -1);
	EXPECT_EQ(items, nullptr);
	ItemList list;
	list.Midi({Ev(0x90, 1, 1)});
	EXPECT_EQ(element.Call("MIDI Out", list), -1);
}

// "MIDI Out" sprays each event by status AND 0x70; the list passes on
// as it came.
TEST_F(PortbindTest, MidiOutSpraysToTheDestination)
{
	MidiRecorder* synth = Synth("pb test synth");
	Restore(element, "dest", "pb test synth");
	EXPECT_EQ(Saved(element, "dest"), "pb test synth");
	ItemList list;
	list.Time(99999)
		.Midi({Ev(0x95, 60, 100, 0x81), Ev(0x12, 61, 1), Ev(0xF0, 1, 2), Ev(0xF8), Ev(0xF2, 5, 6),
			Ev(0xC3, 7, 8), Ev(0xE0, 0, 64)})
		.Sysex({0x7E, 0x00, 0x09, 0x01})
		.Midi({Ev(0x80, 60, 0), Ev(0, 0, 0), Ev(0x90, 99, 99)});
	Delivery before = list.snapshot();
	EXPECT_EQ(element.Call("MIDI Out", list), 0);
	std::vector<std::string> expected = {"NoteOn 5 60 100", "NoteOn 2 61 1", "SystemRealTime 248 0 0",
		"SystemCommon 242 5 6", "ProgramChange 3 7 0", "PitchBend 0 0 64", "SystemExclusive 4",
		"NoteOff 0 60 0"};
	ASSERT_TRUE(WaitFor([&] { return synth->Count() >= expected.size(); }));
	snooze(kQuiet);
	EXPECT_EQ(synth->Calls(), expected);
	EXPECT_EQ(synth->LastSysEx(), (std::vector<uint8>{0x7E, 0x00, 0x09, 0x01}));
	Delivery after = list.snapshot();
	ASSERT_EQ(after.size(), before.size());
	for (size_t i = 0; i < after.size(); i++)
		EXPECT_EQ(after[i].payload, before[i].payload);
}

TEST_F(PortbindTest, NamesMatchExactlyAndUnknownNamesChangeNothing)
{
	MidiRecorder* lower = Synth("pb case synth");
	MidiRecorder* upper = Synth("PB Case Synth");
	Synth("pb case synth 2");
	Restore(element, "dest", "PB Case Synth");
	ItemList list;
	list.Midi({Ev(0x90, 1, 1)});
	element.Call("MIDI Out", list);
	ASSERT_TRUE(WaitFor([&] { return upper->Count() == 1; }));
	Restore(element, "dest", "pb case synth nowhere");
	element.Call("MIDI Out", list);
	ASSERT_TRUE(WaitFor([&] { return upper->Count() == 2; }));
	snooze(kQuiet);
	EXPECT_EQ(lower->Count(), 0u);
}

// The panel lists the roster; "<NO CONN>" disconnects.
TEST_F(PortbindTest, PanelMenusConnectAndDisconnect)
{
	BMidiLocalProducer* keys = Keys("pb menu keys");
	MidiRecorder* synth = Synth("pb menu synth");
	ASSERT_EQ(element.ShowPanel(), 0);
	BWindow* panel = FindPanel("Panel");
	ASSERT_NE(panel, nullptr);
	std::string why;
	ASSERT_TRUE(WaitFor([&] {
		return platform_input::ChooseMenuItem(panel, "pb menu keys", "source", &why) == B_OK;
	})) << why;
	ASSERT_EQ(platform_input::ChooseMenuItem(panel, "pb menu synth", "dest", &why), B_OK) << why;
	ASSERT_EQ(ConnectedIds(keys).size(), 1u);
	EXPECT_EQ(Saved(element, "source"), "pb menu keys");
	EXPECT_EQ(Saved(element, "dest"), "pb menu synth");
	ItemList list;
	list.Midi({Ev(0x90, 1, 1)});
	element.Call("MIDI Out", list);
	ASSERT_TRUE(WaitFor([&] { return synth->Count() == 1; }));

	ASSERT_EQ(platform_input::ChooseMenuItem(panel, "<NO CONN>", "source", &why), B_OK) << why;
	ASSERT_EQ(platform_input::ChooseMenuItem(panel, "<NO CONN>", "dest", &why), B_OK) << why;
	EXPECT_TRUE(ConnectedIds(keys).empty());
	element.Call("MIDI Out", list);
	snooze(kQuiet);
	EXPECT_EQ(synth->Count(), 1u);
	BMessage state;
	element.SaveState(&state);
	EXPECT_FALSE(state.HasString("source"));
	EXPECT_FALSE(state.HasString("dest"));
	EXPECT_TRUE(state.HasRect("window"));
}

// An endpoint that leaves the roster is let go at once; when one of the
// same name comes back (a device re-plugged), the link reconnects.
TEST_F(PortbindTest, ConnectionsComeBackWhenTheEndpointReappears)
{
	BMidiLocalProducer* keys = new BMidiLocalProducer("pb replug keys");
	keys->Register();
	MidiRecorder* synth = new MidiRecorder("pb replug synth");
	synth->Register();
	Restore(element, "source", "pb replug keys");
	Restore(element, "dest", "pb replug synth");
	ASSERT_EQ(ConnectedIds(keys).size(), 1u);
	// Unplugged: withdrawn from the roster, then let go by their owner.
	keys->Unregister();
	synth->Unregister();
	keys->Release();
	synth->Release();
	// Saved while away: nothing is lost.
	EXPECT_EQ(Saved(element, "source"), "pb replug keys");
	EXPECT_EQ(Saved(element, "dest"), "pb replug synth");
	ItemList list;
	list.Midi({Ev(0x90, 1, 1)});
	EXPECT_EQ(element.Call("MIDI Out", list), 0);

	keys = Keys("pb replug keys");
	synth = Synth("pb replug synth");
	ASSERT_TRUE(WaitFor([&] { return ConnectedIds(keys).size() == 1; }));
	element.StartSources();
	Delivery out;
	std::vector<Delivery> got;
	ASSERT_TRUE(WaitFor([&] {
		keys->SprayNoteOn(0, 64, 1);
		while (element.Pull("From MIDI In", &out, 1000))
			got.push_back(out);
		return !AllEvents(got).empty();
	}));
	EXPECT_EQ(AllEvents(got)[0], Ev(0x90, 64, 1));
	ASSERT_TRUE(WaitFor([&] {
		element.Call("MIDI Out", list);
		return synth->Count() > 0;
	}));
	// A state naming an endpoint not there yet connects when it comes.
	Element& later = runtime.Open("Portbind");
	Restore(later, "source", "pb later keys");
	BMidiLocalProducer* lateKeys = Keys("pb later keys");
	ASSERT_TRUE(WaitFor([&] { return ConnectedIds(lateKeys).size() == 1; }));
}

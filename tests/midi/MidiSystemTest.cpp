// The roster through system MIDI: a second JACK client written here plays
// the outside program. Its output port feeds Portbind and Ingate; what
// Outgate and Portbind's "MIDI Out" send reaches its input port byte for
// byte.

#include <JackServer.h>
#include <MidiProbe.h>

#include <vantrel/MidiPlayback.h>

#include "EventRing.h"

#include <jack/midiport.h>

#include <thread>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

class JackEnvironment : public ::testing::Environment {
public:
	void SetUp() override { available = JackServer::Ensure(&why); }
	static inline bool available = false;
	static inline std::string why;
};

const auto* environment = ::testing::AddGlobalTestEnvironment(new JackEnvironment);

// The outside program: an output port that plays queued messages and an
// input port whose bytes are collected.
class OutsideClient {
public:
	OutsideClient()
	{
		jack_status_t status;
		fClient = jack_client_open("vtloutside", JackNoStartServer, &status);
		if (!fClient)
			return;
		jack_set_process_callback(fClient, Process, this);
		Register(true);
		Register(false);
		jack_activate(fClient);
	}
	~OutsideClient()
	{
		if (!fClient)
			return;
		jack_client_close(fClient);
	}
	bool Ok() const { return fClient != nullptr; }
	std::string Name(const char* port) const { return std::string(jack_get_client_name(fClient)) + ":" + port; }

	// Plays one message (one JACK event) in the next cycle that has room
	// for it; messages go out in order.
	void Send(const std::vector<uint8>& message)
	{
		ASSERT_TRUE(fToSend.Write(0, 0, message.data(), message.size()));
		fQueued++;
	}
	// Waits until every message sent so far went out, and the cycle after.
	bool Played()
	{
		uint64 cycle = 0;
		return WaitFor([&] {
			if (fPlayed.load() < fQueued)
				return false;
			if (cycle == 0)
				cycle = fCycles.load() + 2;
			return fCycles.load() >= cycle;
		});
	}
	// The largest event a cycle's buffer takes.
	size_t MaxEvent() const { return fMaxEvent.load(); }
	// The bytes that reached the input port so far.
	std::vector<uint8> Received()
	{
		midi_private::EventRing::Header header;
		while (fReceived.Peek(&header)) {
			size_t old = fBytes.size();
			fBytes.resize(old + header.length);
			fReceived.Read(0, fBytes.data() + old, header.length);
			fReceived.Consume();
			fSizes.push_back(header.length);
		}
		return fBytes;
	}
	// The size of each event received so far.
	std::vector<size_t> EventSizes()
	{
		Received();
		return fSizes;
	}
	void ClearReceived()
	{
		Received();
		fBytes.clear();
		fSizes.clear();
	}
	// Unplugs the port and plugs it in again, as a device would.
	void Replug(bool output)
	{
		std::atomic<jack_port_t*>& port = output ? fOut : fIn;
		jack_port_t* old = port.exchange(nullptr);
		snooze(50000);
		jack_port_unregister(fClient, old);
		snooze(200000);
		Register(output);
	}
	// Connects two ports by full name.
	bool Connect(const std::string& from, const std::string& to)
	{
		int r = jack_connect(fClient, from.c_str(), to.c_str());
		return r == 0 || r == EEXIST;
	}
	// The full name of the port of the vantrel client with that short name.
	std::string VantrelPort(const std::string& shortName)
	{
		std::string found;
		if (const char** names = jack_get_ports(fClient, nullptr, JACK_DEFAULT_MIDI_TYPE, 0)) {
			for (const char** n = names; *n; n++) {
				std::string name = *n;
				size_t colon = name.find(':');
				if (name.rfind("vantrel", 0) == 0 && name.substr(colon + 1) == shortName)
					found = name;
			}
			jack_free(names);
		}
		return found;
	}

private:
	void Register(bool output)
	{
		jack_port_t* port = jack_port_register(fClient, output ? "out" : "in", JACK_DEFAULT_MIDI_TYPE,
			output ? JackPortIsOutput : JackPortIsInput, 0);
		(output ? fOut : fIn).store(port);
	}
	static int Process(jack_nframes_t frames, void* arg)
	{
		OutsideClient* self = static_cast<OutsideClient*>(arg);
		midi_private::system_cycle_begin();
		if (jack_port_t* out = self->fOut) {
			void* buffer = jack_port_get_buffer(out, frames);
			jack_midi_clear_buffer(buffer);
			self->fMaxEvent.store(jack_midi_max_event_size(buffer));
			midi_private::EventRing::Header header;
			while (self->fToSend.Peek(&header) && header.length <= jack_midi_max_event_size(buffer)) {
				self->fToSend.Read(0, self->fMessage.data(), header.length);
				if (jack_midi_event_write(buffer, 0, self->fMessage.data(), header.length) != 0)
					break;
				self->fToSend.Consume();
				self->fPlayed++;
			}
		}
		if (jack_port_t* in = self->fIn) {
			void* buffer = jack_port_get_buffer(in, frames);
			uint32 count = jack_midi_get_event_count(buffer);
			for (uint32 i = 0; i < count; i++) {
				jack_midi_event_t event;
				if (jack_midi_event_get(&event, buffer, i) == 0)
					self->fReceived.Write(0, 0, event.buffer, event.size);
			}
		}
		midi_private::system_cycle_end();
		self->fCycles++;
		return 0;
	}

	jack_client_t* fClient = nullptr;
	std::atomic<jack_port_t*> fOut{nullptr};
	std::atomic<jack_port_t*> fIn{nullptr};
	// Rings of the kit: the process thread is one side of each.
	midi_private::EventRing fToSend{1 << 20};
	// The message being played, made before the process thread runs.
	std::vector<uint8> fMessage = std::vector<uint8>(1 << 17);
	midi_private::EventRing fReceived{1 << 20};
	uint64 fQueued = 0;
	std::atomic<uint64> fPlayed{0};
	std::atomic<uint64> fCycles{0};
	std::atomic<size_t> fMaxEvent{0};
	std::vector<uint8> fBytes;
	std::vector<size_t> fSizes;
};

bool InRoster(const std::string& name, bool producer)
{
	int32 id = 0;
	bool found = false;
	while (BMidiEndpoint* e = producer ? static_cast<BMidiEndpoint*>(BMidiRoster::NextProducer(&id))
									   : static_cast<BMidiEndpoint*>(BMidiRoster::NextConsumer(&id))) {
		found = found || (e->Name() == name && e->IsRemote());
		e->Release();
	}
	return found;
}

class MidiSystemTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		if (!JackEnvironment::available)
			GTEST_SKIP() << JackEnvironment::why;
		ASSERT_TRUE(BMidiRoster::SystemMidiAvailable()) << BMidiRoster::SystemMidiStatus();
		ASSERT_TRUE(outside.Ok());
		ASSERT_TRUE(WaitFor([&] { return InRoster(outside.Name("out"), true); }));
		ASSERT_TRUE(WaitFor([&] { return InRoster(outside.Name("in"), false); }));
	}
	void TearDown() override { runtime.Shutdown(); }

	void Set(Element& e, const char* key, const std::string& value)
	{
		BMessage state;
		state.AddString(key, value.c_str());
		e.SetState(&state);
	}
	// Plays the message until the element's port hands out its events.
	std::vector<MIDISeq> PlayUntilOut(Element& e, const char* port, const std::vector<uint8>& message,
		int32* time = nullptr)
	{
		e.StartSources();
		Delivery out;
		std::vector<MIDISeq> events;
		WaitFor([&] {
			outside.Send(message);
			while (events.empty() && e.Pull(port, &out, 20000)) {
				events = out[1].events();
				if (time)
					*time = out[0].value();
			}
			return !events.empty();
		});
		while (e.Pull(port, &out, kQuiet)) {
		}
		return events;
	}
	std::vector<uint8> ReceiveAtLeast(size_t count)
	{
		WaitFor([&] { return outside.Received().size() >= count; });
		snooze(kQuiet);
		return outside.Received();
	}

	OutsideClient outside;
	Runtime runtime{TestOptions()};
};

// The list sent out, and the bytes it must become on system MIDI.
struct Outgoing {
	ItemList list;
	std::vector<uint8> bytes;
	Outgoing()
	{
		std::vector<uint8> longBody(9000);
		for (size_t i = 0; i < longBody.size(); i++)
			longBody[i] = uint8((i * 7) % 128);
		list.Time(1)
			.Midi({Ev(0x93, 60, 100, 0x01), Ev(0xB0, 7, 99), Ev(0xE1, 0, 64), Ev(0xF2, 1, 2), Ev(0xF8),
				Ev(0xC5, 12)})
			.Sysex({0x7E, 0x7F, 0x06, 0x01})
			.Sysex(longBody);
		bytes = {0x93, 60, 100, 0xB0, 7, 99, 0xE1, 0, 64, 0xF2, 1, 2, 0xF8, 0xC5, 12, 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7,
			0xF0};
		bytes.insert(bytes.end(), longBody.begin(), longBody.end());
		bytes.push_back(0xF7);
	}
};

std::vector<uint8> Body(size_t length, int step)
{
	std::vector<uint8> body(length);
	for (size_t i = 0; i < length; i++)
		body[i] = uint8((i * size_t(step)) % 128);
	return body;
}

// The message F0, body, F7.
std::vector<uint8> Framed(const std::vector<uint8>& body)
{
	std::vector<uint8> message(body.size() + 2);
	message.front() = 0xF0;
	std::copy(body.begin(), body.end(), message.begin() + 1);
	message.back() = 0xF7;
	return message;
}

// The system-exclusive bodies among deliveries from a port, until `count`
// came or nothing more does.
std::vector<std::vector<uint8>> Bodies(Element& e, const char* port, size_t count)
{
	std::vector<std::vector<uint8>> bodies;
	Delivery out;
	while (bodies.size() < count && e.Pull(port, &out, kDeadline))
		if (out[1].type == Z_MSYX)
			bodies.push_back(out[1].payload);
	return bodies;
}

}  // namespace

TEST_F(MidiSystemTest, ANoteFromOutsideComesOutOfPortbindAndIngate)
{
	Element& link = runtime.Open("Portbind");
	Set(link, "source", outside.Name("out"));
	bigtime_t before = system_time();
	int32 time = 0;
	EXPECT_EQ(PlayUntilOut(link, "From MIDI In", {0x92, 60, 100}, &time),
		std::vector<MIDISeq>{Ev(0x92, 60, 100)});
	// The time is the event's, on the system clock.
	EXPECT_GE(time, int32(before / 1000) - 1000);
	EXPECT_LE(time, int32(system_time() / 1000) + 1000);

	Element& in = runtime.Open("Ingate");
	Set(in, "name", "vantrel test in");
	std::string port = outside.VantrelPort("vantrel test in");
	ASSERT_FALSE(port.empty());
	ASSERT_TRUE(outside.Connect(outside.Name("out"), port));
	EXPECT_EQ(PlayUntilOut(in, "MIDI", {0xB3, 1, 2}), std::vector<MIDISeq>{Ev(0xB3, 1, 2)});
}

TEST_F(MidiSystemTest, ItemsReachTheOutsideClientByteForByte)
{
	Element& out = runtime.Open("Outgate");
	Set(out, "name", "vantrel test out");
	std::string port = outside.VantrelPort("vantrel test out");
	ASSERT_FALSE(port.empty());
	ASSERT_TRUE(outside.Connect(port, outside.Name("in")));
	Outgoing sent;
	EXPECT_EQ(out.Call("MIDI", sent.list), 0);
	EXPECT_EQ(ReceiveAtLeast(sent.bytes.size()), sent.bytes);

	outside.ClearReceived();
	Element& link = runtime.Open("Portbind");
	Set(link, "dest", outside.Name("in"));
	Outgoing again;
	EXPECT_EQ(link.Call("MIDI Out", again.list), 0);
	EXPECT_EQ(ReceiveAtLeast(again.bytes.size()), again.bytes);
}

// The outside program's ports go away and come back: the link lets go of
// them and connects again by itself.
TEST_F(MidiSystemTest, PortbindReconnectsWhenPortsAreReplugged)
{
	Element& link = runtime.Open("Portbind");
	Set(link, "source", outside.Name("out"));
	Set(link, "dest", outside.Name("in"));
	ASSERT_EQ(PlayUntilOut(link, "From MIDI In", {0x90, 1, 1}), std::vector<MIDISeq>{Ev(0x90, 1, 1)});

	outside.Replug(true);
	outside.Replug(false);
	EXPECT_EQ(PlayUntilOut(link, "From MIDI In", {0x90, 2, 2}), std::vector<MIDISeq>{Ev(0x90, 2, 2)});
	outside.ClearReceived();
	ItemList list;
	list.Midi({Ev(0x91, 3, 3)});
	ASSERT_TRUE(WaitFor([&] {
		link.Call("MIDI Out", list);
		snooze(20000);
		return outside.Received().size() >= 3;
	}));
	std::vector<uint8> got = outside.Received();
	EXPECT_EQ(std::vector<uint8>(got.begin(), got.begin() + 3), (std::vector<uint8>{0x91, 3, 3}));
	BMessage state;
	link.SaveState(&state);
	EXPECT_EQ(std::string(state.GetString("source", "")), outside.Name("out"));
}

// vantrel midi lists the ports of system MIDI by the names to use, and
// the client name it was given.
TEST_F(MidiSystemTest, VantrelMidiListsTheRoster)
{
	FILE* pipe = popen(VANTREL_CLI " midi 2>&1", "r");
	ASSERT_NE(pipe, nullptr);
	std::string output;
	char buffer[512];
	while (fgets(buffer, sizeof buffer, pipe))
		output += buffer;
	EXPECT_EQ(pclose(pipe), 0) << output;
	EXPECT_NE(output.find("system MIDI through the JACK server"), std::string::npos) << output;
	// This process is the client "vantrel" already: the second one says
	// which name it was given.
	EXPECT_NE(output.find("vantrel: system MIDI client name is \"vantrel-"), std::string::npos) << output;
	EXPECT_NE(output.find("another client already has \"vantrel\""), std::string::npos) << output;
	for (const char* port : {"out", "in"}) {
		size_t at = output.find(outside.Name(port));
		ASSERT_NE(at, std::string::npos) << output;
		size_t line = output.rfind('\n', at) + 1;
		EXPECT_EQ(output.substr(line, 8), std::string(port[0] == 'o' ? "producer" : "consumer")) << output;
	}
}

// System-exclusive messages from outside, as one JACK event (as long as a
// cycle's buffer takes) and split over several: bodies up to 65,536 bytes
// come out of Ingate and of Portbind's source whole. A longer one is
// counted as dropped by each, and what follows it still comes.
TEST_F(MidiSystemTest, LongSystemExclusiveMessagesComeInWhole)
{
	Element& in = runtime.Open("Ingate");
	Set(in, "name", "vantrel sysex in");
	ASSERT_TRUE(outside.Connect(outside.Name("out"), outside.VantrelPort("vantrel sysex in")));
	Element& link = runtime.Open("Portbind");
	Set(link, "source", outside.Name("out"));
	ASSERT_FALSE(PlayUntilOut(in, "MIDI", {0x90, 1, 1}).empty());
	ASSERT_FALSE(PlayUntilOut(link, "From MIDI In", {0x90, 1, 1}).empty());

	ASSERT_GT(outside.MaxEvent(), 4096u);
	const std::vector<uint8> single = Body(outside.MaxEvent() - 2, 3), split = Body(65536, 5),
							 over = Body(65537, 7), after = {0x7E, 0x01};
	auto sendInParts = [&](const std::vector<uint8>& message) {
		for (size_t at = 0; at < message.size(); at += 5000)
			outside.Send(std::vector<uint8>(message.begin() + long(at),
				message.begin() + long(std::min(message.size(), at + 5000))));
	};
	outside.Send(Framed(single));
	sendInParts(Framed(split));
	sendInParts(Framed(over));
	outside.Send(Framed(after));
	ASSERT_TRUE(outside.Played());
	for (auto [e, port] : {std::pair<Element*, const char*>{&in, "MIDI"}, {&link, "From MIDI In"}}) {
		std::vector<std::vector<uint8>> bodies = Bodies(*e, port, 3);
		ASSERT_EQ(bodies.size(), 3u) << port;
		EXPECT_TRUE(bodies[0] == single) << port << ": one event of " << single.size() + 2 << " bytes";
		EXPECT_TRUE(bodies[1] == split) << port << ": split over several events";
		EXPECT_EQ(bodies[2], after) << port;
		EXPECT_EQ(e->Dropped(), 1) << port;
	}
}

// Outgate's long messages reach the outside byte for byte, as one JACK
// event when it takes them and in parts otherwise; through JACK into
// Ingate of the same process they come out whole.
TEST_F(MidiSystemTest, LongSystemExclusiveMessagesGoOutWhole)
{
	Element& out = runtime.Open("Outgate");
	Set(out, "name", "vantrel sysex out");
	Element& in = runtime.Open("Ingate");
	Set(in, "name", "vantrel sysex back");
	std::string from = outside.VantrelPort("vantrel sysex out");
	ASSERT_TRUE(outside.Connect(from, outside.Name("in")));
	ASSERT_TRUE(outside.Connect(from, outside.VantrelPort("vantrel sysex back")));
	ASSERT_TRUE(WaitFor([&] { return outside.MaxEvent() > 4096; }));
	const std::vector<uint8> single = Body(outside.MaxEvent() - 2, 3), split = Body(65536, 5);
	ItemList list;
	list.Sysex(single).Sysex(split);
	ASSERT_EQ(out.Call("MIDI", list), 0);
	std::vector<uint8> expected = Framed(single), second = Framed(split);
	expected.insert(expected.end(), second.begin(), second.end());
	EXPECT_TRUE(ReceiveAtLeast(expected.size()) == expected);
	std::vector<size_t> sizes = outside.EventSizes();
	ASSERT_GT(sizes.size(), 2u);
	EXPECT_EQ(sizes[0], single.size() + 2);
	in.StartSources();
	std::vector<std::vector<uint8>> bodies = Bodies(in, "MIDI", 2);
	ASSERT_EQ(bodies.size(), 2u);
	EXPECT_TRUE(bodies[0] == single);
	EXPECT_TRUE(bodies[1] == split);
	EXPECT_EQ(in.Dropped(), 0);
	EXPECT_EQ(out.Dropped(), 0);

	// More at once than the ring to JACK holds: the sender waits for room.
	outside.ClearReceived();
	ItemList many;
	std::vector<uint8> all;
	for (int i = 0; i < 6; i++) {
		std::vector<uint8> body = Body(65536, 11 + 2 * i), message = Framed(body);
		many.Sysex(body);
		all.insert(all.end(), message.begin(), message.end());
	}
	ASSERT_EQ(out.Call("MIDI", many), 0);
	EXPECT_TRUE(ReceiveAtLeast(all.size()) == all) << outside.Received().size() << " bytes of " << all.size();
	EXPECT_EQ(Bodies(in, "MIDI", 6).size(), 6u);
	EXPECT_EQ(in.Dropped(), 0);
}

// A burst of a hundred packets' worth from outside, while Ingate's port
// thread is busy downstream: all of it comes out, in order.
TEST_F(MidiSystemTest, ABurstFromOutsideBetweenPullsComesOutWholeAndInOrder)
{
	Element& in = runtime.Open("Ingate");
	SourceHold hold(in.Port("MIDI"));
	Set(in, "name", "vantrel burst in");
	ASSERT_TRUE(outside.Connect(outside.Name("out"), outside.VantrelPort("vantrel burst in")));
	in.StartSources();
	// Notes until one reaches the port, whose thread then stays there.
	ASSERT_TRUE(WaitFor([&] {
		outside.Send({0x90, 1, 1});
		return hold.Held(20000);
	}));
	std::vector<MIDISeq> sent;
	for (int i = 0; i < 100 * 32; i++) {
		outside.Send({0xB2, uint8(i / 128), uint8(i % 128)});
		sent.push_back(Ev(0xB2, i / 128, i % 128));
	}
	ASSERT_TRUE(outside.Played());
	hold.Release();
	std::vector<MIDISeq> got;
	Delivery out;
	while (got.size() < sent.size() && in.Pull("MIDI", &out, kDeadline))
		for (const MIDISeq& event : out[1].events())
			if (event.status == 0xB2)
				got.push_back(event);
	EXPECT_EQ(got, sent);
	EXPECT_EQ(in.Dropped(), 0);
	runtime.Shutdown();
}

// The example file diagram plays into system MIDI with each event at its
// time, not in one burst: the note-ons reach the outside program as far
// apart as the file has them (lateness only widens a gap, beyond the first
// note's, so the bounds are generous but one-sided).
TEST_F(MidiSystemTest, AFilePlaysIntoSystemMidiOnTime)
{
	std::string diagram = VANTREL_SOURCE_DIR "/examples/tune-file.json";
	Instantiate(runtime, ReadDiagram(diagram), diagram);
	std::string port = outside.VantrelPort("vantrel file out");
	ASSERT_FALSE(port.empty());
	ASSERT_TRUE(outside.Connect(port, outside.Name("in")));
	MidiFilePlayer player(runtime, "vel", VANTREL_SOURCE_DIR "/examples/tune.mid");
	std::vector<bigtime_t> due;
	for (const smf::Event& event : player.File().events)
		if (event.kind == smf::Kind::Channel && (event.status & 0xF0) == 0x90 && event.data2 > 0)
			due.push_back(event.time);
	ASSERT_GE(due.size(), 8u);

	runtime.Start();
	player.Start(system_time());
	std::vector<bigtime_t> arrived;
	size_t parsed = 0;
	ASSERT_TRUE(WaitFor(
		[&] {
			std::vector<uint8> bytes = outside.Received();
			bigtime_t now = system_time();
			while (parsed < bytes.size()) {
				uint8 status = bytes[parsed];
				size_t length = status == 0xF0 ? size_t(std::find(bytes.begin() + long(parsed), bytes.end(), 0xF7)
													 - bytes.begin()) - parsed + 1
											   : size_t(1 + smf::DataBytes(status));
				if (parsed + length > bytes.size())
					break;
				if ((status & 0xF0) == 0x90 && bytes[parsed + 2] > 0)
					arrived.push_back(now);
				parsed += length;
			}
			return arrived.size() >= due.size();
		},
		due.back() + kDeadline));
	for (size_t i = 1; i < due.size(); i++)
		EXPECT_GE(arrived[i] - arrived[0], due[i] - due[0] - 250000) << i;
	EXPECT_LT(arrived.back() - arrived[0], due.back() - due[0] + 1000000);
	player.Stop();
}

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

	// Plays one message in the next cycle.
	void Send(const std::vector<uint8>& message)
	{
		fToSend.Write(0, 0, message.data(), message.size());
	}
	// The bytes that reached the input port so far.
	std::vector<uint8> Received()
	{
		midi_private::EventRing::Header header;
		while (fReceived.Peek(&header)) {
			size_t old = fBytes.size();
			fBytes.resize(old + header.length);
			fReceived.Read(0, fBytes.data() + old, header.length);
			fReceived.Consume();
		}
		return fBytes;
	}
	void ClearReceived()
	{
		Received();
		fBytes.clear();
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
			midi_private::EventRing::Header header;
			while (self->fToSend.Peek(&header)) {
				uint8 message[256];
				self->fToSend.Read(0, message, header.length);
				self->fToSend.Consume();
				jack_midi_event_write(buffer, 0, message, header.length);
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
		return 0;
	}

	jack_client_t* fClient = nullptr;
	std::atomic<jack_port_t*> fOut{nullptr};
	std::atomic<jack_port_t*> fIn{nullptr};
	// Rings of the kit: the process thread is one side of each.
	midi_private::EventRing fToSend{1 << 16};
	midi_private::EventRing fReceived{1 << 20};
	std::vector<uint8> fBytes;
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

// vantrel midi lists the ports of system MIDI by the names to use.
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
	for (const char* port : {"out", "in"}) {
		size_t at = output.find(outside.Name(port));
		ASSERT_NE(at, std::string::npos) << output;
		size_t line = output.rfind('\n', at) + 1;
		EXPECT_EQ(output.substr(line, 8), std::string(port[0] == 'o' ? "producer" : "consumer")) << output;
	}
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

// The MIDI kit inside the process: the roster, connections, the consumer
// thread and its handlers, reference counts and watchers.

#include <MidiProbe.h>

#include <Looper.h>
#include <MidiRoster.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

using namespace vantrel::testing;

namespace {

using Recorder = MidiRecorder;

// Counts the producer's connect and disconnect callbacks; atomics let the test read them with no
// lock, whatever thread makes the calls.
class HookedProducer : public BMidiLocalProducer {
public:
	using BMidiLocalProducer::BMidiLocalProducer;
	std::atomic<int> connected{0}, disconnected{0};
	void Connected(BMidiConsumer*) override { connected++; }
	void Disconnected(BMidiConsumer*) override { disconnected++; }
};

// Collects roster notifications.
class Watcher : public BLooper {
public:
	// MessageReceived runs on the looper's own thread while Saw is called from the test thread, so
	// both take the same mutex.
	Watcher() : BLooper("roster watcher") {}
	void MessageReceived(BMessage* message) override
	{
		// Messages that are not MIDI roster events go to the base class unchanged.
		if (message->what != B_MIDI_EVENT)
			return BLooper::MessageReceived(message);
		std::lock_guard<std::mutex> guard(lock);
		char text[160];
		// Each notification becomes "op kind name", the form the test's Saw calls match, for
		// example "1 producer kit watched out".
		snprintf(text, sizeof text, "%d %s %s", int(message->GetInt32("op", 0)),
			message->GetString("kind", ""), message->GetString("name", ""));
		seen.push_back(text);
	}
	bool Saw(const std::string& text)
	{
		std::lock_guard<std::mutex> guard(lock);
		for (const std::string& s : seen)
			if (s == text)
				return true;
		return false;
	}
	std::mutex lock;
	std::vector<std::string> seen;
};

// Walks the roster from id 0; each call moves `id` to the endpoint it returns. Every returned
// endpoint carries a reference, which is released after its name is taken.
std::vector<std::string> ListedNames(bool producers)
{
	std::vector<std::string> names;
	int32 id = 0;
	while (BMidiEndpoint* e = producers ? static_cast<BMidiEndpoint*>(BMidiRoster::NextProducer(&id))
										: static_cast<BMidiEndpoint*>(BMidiRoster::NextConsumer(&id))) {
		EXPECT_EQ(e->ID(), id);
		names.push_back(e->Name());
		e->Release();
	}
	return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name)
{
	return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Only registered endpoints are listed or found by id; "hidden" is never registered.
TEST(MidiKit, RegisteredEndpointsAreListedAndFoundById)
{
	BMidiLocalProducer* out = new BMidiLocalProducer("kit test out");
	Recorder* in = new Recorder("kit test in");
	BMidiLocalConsumer* hidden = new BMidiLocalConsumer("kit test hidden");
	EXPECT_FALSE(Has(ListedNames(true), "kit test out"));
	ASSERT_EQ(out->Register(), B_OK);
	ASSERT_EQ(in->Register(), B_OK);
	EXPECT_TRUE(Has(ListedNames(true), "kit test out"));
	EXPECT_FALSE(Has(ListedNames(true), "kit test in"));
	EXPECT_TRUE(Has(ListedNames(false), "kit test in"));
	EXPECT_FALSE(Has(ListedNames(false), "kit test hidden"));

	// FindConsumer hands back the same object with a reference added, released below.
	BMidiConsumer* found = BMidiRoster::FindConsumer(in->ID());
	ASSERT_EQ(found, in);
	// A consumer's id is not found as a producer.
	EXPECT_EQ(BMidiRoster::FindProducer(in->ID()), nullptr);
	found->Release();
	EXPECT_EQ(BMidiRoster::FindEndpoint(hidden->ID()), nullptr);

	EXPECT_EQ(out->Unregister(), B_OK);
	EXPECT_FALSE(Has(ListedNames(true), "kit test out"));
	int32 outId = out->ID();
	out->Release();
	in->Release();
	hidden->Release();
	// The last reference went: the ids lead nowhere.
	EXPECT_EQ(BMidiRoster::FindEndpoint(outId), nullptr);
}

// WithTimes makes the recorder add "@time" to each call, so the times given to the sprays can be
// checked.
TEST(MidiKit, EverySprayReachesItsHandlerOnTheConsumerThread)
{
	HookedProducer* out = new HookedProducer;
	Recorder* in = new Recorder;
	in->WithTimes(true);
	ASSERT_EQ(out->Connect(in), B_OK);
	EXPECT_TRUE(out->IsConnected(in));
	EXPECT_EQ(out->connected.load(), 1);
	uint8 body[] = {0x7E, 0x7F, 0x06, 0x01};
	out->SprayNoteOff(1, 60, 64, 10);
	out->SprayNoteOn(2, 61, 100, 11);
	out->SprayKeyPressure(3, 62, 5, 12);
	out->SprayControlChange(4, 7, 127, 13);
	out->SprayProgramChange(5, 9, 14);
	out->SprayChannelPressure(6, 33, 15);
	out->SprayPitchBend(7, 0x01, 0x40, 16);
	out->SpraySystemExclusive(body, sizeof body, 17);
	out->SpraySystemCommon(0xF2, 0x10, 0x20, 18);
	out->SpraySystemCommon(0xF3, 0x05, 0x66, 19);
	out->SpraySystemRealTime(0xF8, 20);
	// Data bytes lose their top bit; channels their high nibble.
	out->SprayNoteOn(0x13, 0x80 | 60, 0xFF, 21);
	// Program change and channel pressure show a trailing 0, and SystemCommon 0xF3 keeps only its
	// first data byte. The last spray traces as channel 0x13 to 3, note 0xBC to 60 and velocity
	// 0xFF to 127.
	std::vector<std::string> expected = {
		"NoteOff 1 60 64 @10", "NoteOn 2 61 100 @11", "KeyPressure 3 62 5 @12",
		"ControlChange 4 7 127 @13", "ProgramChange 5 9 0 @14", "ChannelPressure 6 33 0 @15",
		"PitchBend 7 1 64 @16", "SystemExclusive 4 @17", "SystemCommon 242 16 32 @18",
		"SystemCommon 243 5 0 @19", "SystemRealTime 248 0 0 @20", "NoteOn 3 60 127 @21"};
	// Handlers run on the consumer's thread, so the test polls until every call has been recorded.
	ASSERT_TRUE(WaitFor([&] { return in->Count() >= expected.size(); }));
	EXPECT_EQ(in->Calls(), expected);
	EXPECT_EQ(in->LastSysEx(), std::vector<uint8>(body, body + sizeof body));
	EXPECT_TRUE(in->OnOwnThread());

	// A long message travels whole.
	std::vector<uint8> dump(100000);
	// i % 127 keeps every byte below 0x80, so no byte in the body looks like a status byte.
	for (size_t i = 0; i < dump.size(); i++)
		dump[i] = uint8(i % 127);
	out->SpraySystemExclusive(dump.data(), dump.size(), 22);
	ASSERT_TRUE(WaitFor([&] { return in->Count() == expected.size() + 1; }));
	EXPECT_EQ(in->LastSysEx(), dump);

	ASSERT_EQ(out->Disconnect(in), B_OK);
	EXPECT_EQ(out->disconnected.load(), 1);
	// A second disconnect of the same pair fails.
	EXPECT_NE(out->Disconnect(in), B_OK);
	// After disconnecting, a spray must not arrive; the snooze gives a stray delivery time to show
	// up in the count.
	out->SprayNoteOn(0, 1, 1, 23);
	snooze(kQuiet);
	EXPECT_EQ(in->Count(), expected.size() + 1);
	out->Release();
	in->Release();
}

TEST(MidiKit, ReleasingAConnectedConsumerDisconnectsItFirst)
{
	HookedProducer* out = new HookedProducer;
	Recorder* in = new Recorder;
	Recorder* other = new Recorder;
	ASSERT_EQ(out->Connect(in), B_OK);
	ASSERT_EQ(out->Connect(other), B_OK);
	// Connections returns a new list whose items each hold a reference: each is released and the
	// list deleted.
	BList* connections = out->Connections();
	EXPECT_EQ(connections->CountItems(), 2);
	for (int32 i = 0; i < connections->CountItems(); i++)
		static_cast<BMidiEndpoint*>(connections->ItemAt(i))->Release();
	delete connections;

	// Releasing a connected consumer fires the producer's Disconnected exactly once.
	in->Release();
	EXPECT_EQ(out->disconnected.load(), 1);
	// Spraying goes on to the consumer left, never to the one released.
	for (int i = 0; i < 200; i++)
		out->SprayNoteOn(0, uint8(i % 128), 1, i);
	ASSERT_TRUE(WaitFor([&] { return other->Count() == 200; }));
	connections = out->Connections();
	EXPECT_EQ(connections->CountItems(), 1);
	static_cast<BMidiEndpoint*>(connections->ItemAt(0))->Release();
	delete connections;
	out->Release();
	other->Release();
}

TEST(MidiKit, WatchersHearOfRegistrationsAndConnections)
{
	// The watcher must be running before StartWatching so notifications have a loop to land in.
	Watcher* watcher = new Watcher;
	watcher->Run();
	BMessenger messenger(watcher);
	BMidiRoster::StartWatching(&messenger);
	BMidiLocalProducer* out = new BMidiLocalProducer("kit watched out");
	BMidiLocalConsumer* in = new BMidiLocalConsumer("kit watched in");
	// Registering, connecting, disconnecting and releasing each notify the watcher. The wait
	// checks five of the expected lines and ignores their order.
	out->Register();
	in->Register();
	out->Connect(in);
	out->Disconnect(in);
	in->Release();
	ASSERT_TRUE(WaitFor([&] {
		return watcher->Saw("1 producer kit watched out") && watcher->Saw("1 consumer kit watched in")
			&& watcher->Saw("3 producer kit watched out") && watcher->Saw("4 producer kit watched out")
			&& watcher->Saw("2 consumer kit watched in");
	}));
	// Watching stops before the looper goes away, so no notification is sent to a quitting
	// watcher.
	BMidiRoster::StopWatching(&messenger);
	out->Release();
	// BLooper::Quit must be called with the looper locked; it ends the loop and deletes the
	// watcher.
	watcher->Lock();
	watcher->Quit();
}

// A handler may let go of its own consumer: the thread finishes the call
// and then deletes it.
TEST(MidiKit, AConsumerMayBeReleasedFromItsOwnHandler)
{
	struct SelfReleasing : BMidiLocalConsumer {
		std::atomic<bool>* done;
		void NoteOn(uchar, uchar, uchar, bigtime_t) override
		{
			Release();
			done->store(true);
		}
	};
	std::atomic<bool> done{false};
	SelfReleasing* in = new SelfReleasing;
	in->done = &done;
	// The id is taken now because the consumer may be deleted by the time it is needed.
	int32 id = in->ID();
	BMidiLocalProducer* out = new BMidiLocalProducer;
	out->Connect(in);
	out->SprayNoteOn(0, 60, 1);
	ASSERT_TRUE(WaitFor([&] { return done.load(); }));
	// Polls until the id is unknown; a successful find adds a reference, which is released at once
	// so it cannot keep the consumer alive.
	ASSERT_TRUE(WaitFor([&] {
		BMidiEndpoint* e = BMidiRoster::FindEndpoint(id);
		if (e)
			e->Release();
		return e == nullptr;
	}));
	// The producer still sprays after its consumer is gone; the test only requires that this does
	// not crash.
	out->SprayNoteOn(0, 60, 1);
	out->Release();
}

// MIDI figures: the latency from a MIDI message entering the roster to the
// endpoint link's source port returning it, inside the process and through
// JACK's dummy driver, next to the kernel's semaphore hand-over between
// two threads; and the events per second Portbind carries each way.

#include <vantrel/Runtime.h>

#include <MidiProbe.h>
#ifdef VANTREL_HAVE_JACK
#include <JackServer.h>

#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#endif

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

using namespace vantrel;

namespace {

// Each latency figure is built from this many round trips, so Summarise picks the median at index
// 1000 and the p99 at index 1980 of the sorted samples.
constexpr int kSamples = 2000;

struct Figures {
	double median, p99;
};

// The samples come by value and are sorted here; an empty vector gives zeros instead of indexing.
// With 2000 samples, size/2 = 1000 and size*99/100 = 1980.
Figures Summarise(std::vector<bigtime_t> samples)
{
	std::sort(samples.begin(), samples.end());
	if (samples.empty())
		return {0, 0};
	return {double(samples[samples.size() / 2]), double(samples[samples.size() * 99 / 100])};
}

// Figures are differences of system_time readings, so they print as microseconds.
void Print(const char* what, Figures f)
{
	printf("%-52s median %7.1f us   p99 %7.1f us\n", what, f.median, f.p99);
}

// A release in one thread to the return of acquire_sem in another.
Figures SemaphoreHandOver()
{
	// The waiter loops until acquire_sem fails, which happens once the semaphore is deleted; that
	// is why delete_sem comes before join. The main loop waits for each sample before sending the
	// next, so releases never pile up, and snooze gives the waiter time to block again.
	sem_id sem = create_sem(0, "hand over");
	std::atomic<bigtime_t> sent{0};
	std::vector<bigtime_t> samples;
	std::thread waiter([&] {
		while (acquire_sem(sem) == B_OK)
			samples.push_back(system_time() - sent.load());
	});
	for (int i = 0; i < kSamples; i++) {
		sent = system_time();
		release_sem(sem);
		while (samples.size() < size_t(i + 1))
			std::this_thread::yield();
		snooze(200);
	}
	delete_sem(sem);
	waiter.join();
	return Summarise(samples);
}

// Taking the port's function lets the callers pull on their own thread and time the return
// themselves.
ZPortFunc PortOf(Element& element, const char* name)
{
	return element.Port(name).info->function;
}

// Pulls "From MIDI In" until a packet with events comes; returns when.
bigtime_t PullEvent(Element& link, ZItem*& items, int& count)
{
	// Packets whose first event has status 0 carry nothing and are pulled again. A nonzero return
	// from the port, as after Close, yields 0, which LinkLatency takes as the signal to stop.
	ZPortFunc pull = PortOf(link, "From MIDI In");
	while (pull(link.Handle(), items, count) == 0)
		if (items[1].type == Z_MIDI && static_cast<MIDISeq*>(items[1].data)[0].status != 0)
			return system_time();
	return 0;
}

// A spray to the return of the consumer's handler on its own thread.
Figures KitHandOver()
{
	// The consumer's NoteOn stamps the arrival time; the loop clears it before each spray and
	// spins until it turns nonzero.
	struct Stamp : BMidiLocalConsumer {
		std::atomic<bigtime_t> at{0};
		void NoteOn(uchar, uchar, uchar, bigtime_t) override { at = system_time(); }
	};
	Stamp* in = new Stamp;
	BMidiLocalProducer* out = new BMidiLocalProducer;
	out->Connect(in);
	std::vector<bigtime_t> samples;
	for (int i = 0; i < kSamples; i++) {
		in->at = 0;
		bigtime_t sent = system_time();
		out->SprayNoteOn(0, 60, 100, sent);
		while (in->at.load() == 0)
			std::this_thread::yield();
		samples.push_back(in->at.load() - sent);
		snooze(300);
	}
	// Both endpoints are released rather than deleted.
	out->Release();
	in->Release();
	return Summarise(samples);
}

template <typename Send>
Figures LinkLatency(Element& link, Send send)
{
	// The pull buffers are reused by every pull and cleared only after the puller has joined.
	ZItem* items = nullptr;
	int count = 0;
	std::vector<bigtime_t> samples;
	std::atomic<bigtime_t> sent{0};
	std::atomic<int> received{0};
	std::thread puller([&] {
		while (true) {
			bigtime_t at = PullEvent(link, items, count);
			if (!at)
				break;
			samples.push_back(at - sent.load());
			received++;
		}
	});
	// Gives the puller time to start pulling before the first send.
	snooze(20000);
	for (int i = 0; i < kSamples; i++) {
		sent = system_time();
		send();
		// A lost event waits at most one second, then the loop moves on, so fewer than kSamples
		// samples may be summarised.
		bigtime_t deadline = system_time() + 1000000;
		while (received.load() < i + 1 && system_time() < deadline)
			std::this_thread::yield();
		snooze(300);
	}
	// Closing the link makes the port return nonzero, ending the puller so that join returns.
	link.Close();
	puller.join();
	clearItems(items, count);
	return Summarise(samples);
}

void EventsPerSecond(Runtime& runtime)
{
	BMidiLocalProducer* keys = new BMidiLocalProducer("bench keys");
	keys->Register();
	Element& link = runtime.Open("Portbind");
	BMessage state;
	state.AddString("source", "bench keys");
	link.SetState(&state);
	ZItem* items = nullptr;
	int count = 0;
	std::atomic<long> events{0};
	std::thread puller([&] {
		ZPortFunc pull = PortOf(link, "From MIDI In");
		while (pull(link.Handle(), items, count) == 0)
			if (items[1].type == Z_MIDI)
				events += PacketEvents(items[1].data).count();
	});
	snooze(20000);
	bigtime_t start = system_time();
	long sent = 0;
	// Every 16 sprays, the sender waits until no more than 32 events are unaccounted for. For
	// example, at sent = 48 it waits until 16 have come out.
	while (system_time() - start < 1000000) {
		keys->SprayNoteOn(0, uint8(sent % 128), 64);
		sent++;
		// Paced in bursts the packet holds, as a busy keyboard would send.
		if (sent % 16 == 0)
			while (events.load() < sent - 32 && system_time() - start < 1000000)
				std::this_thread::yield();
	}
	bigtime_t elapsed = system_time() - start;
	// Late events still reach the count printed below, but elapsed was taken before this pause.
	snooze(50000);
	printf("%-52s %9.0f events/s (%ld sent, %ld out)\n", "Portbind in: roster to \"From MIDI In\"",
		double(events.load()) * 1e6 / double(elapsed), sent, events.load());
	link.Close();
	puller.join();
	clearItems(items, count);

	struct Counter : BMidiLocalConsumer {
		std::atomic<long> n{0};
		void NoteOn(uchar, uchar, uchar, bigtime_t) override { n++; }
	};
	Counter* synth = new Counter;
	synth->Register();
	synth->SetName("bench synth");
	Element& out = runtime.Open("Portbind");
	BMessage dest;
	dest.AddString("dest", "bench synth");
	out.SetState(&dest);
	ItemList list;
	std::vector<MIDISeq> packet(32, MIDISeq{0x90, 60, 64, 0});
	list.Midi(packet);
	start = system_time();
	long calls = 0;
	while (system_time() - start < 1000000) {
		out.Call("MIDI Out", list);
		calls++;
		// Each call carries 32 note-ons. The wait keeps at most 512 events outstanding: after call
		// 20 (640 events), the synth must have counted 128.
		while (synth->n.load() < calls * 32 - 512)
			std::this_thread::yield();
	}
	elapsed = system_time() - start;
	printf("%-52s %9.0f events/s\n", "Portbind out: \"MIDI Out\" to a roster consumer",
		double(calls * 32) * 1e6 / double(elapsed));
	keys->Release();
	synth->Release();
}

}  // namespace

// The JACK server is ensured before the runtime exists. The figures then run in order: semaphore,
// kit, in-process link, JACK link, then throughput.
int main()
{
	RuntimeOptions options;
	options.joinTimeout = 5000000;
#ifdef VANTREL_HAVE_JACK
	std::string why;
	bool jack = vantrel::testing::JackServer::Ensure(&why);
#endif
	Runtime runtime(options);
	Print("kernel semaphore hand-over", SemaphoreHandOver());
	Print("kit: spray to the consumer's handler", KitHandOver());

	BMidiLocalProducer* keys = new BMidiLocalProducer("bench latency keys");
	keys->Register();
	Element& link = runtime.Open("Portbind");
	BMessage state;
	state.AddString("source", "bench latency keys");
	link.SetState(&state);
	Print("in-process: spray to \"From MIDI In\" return",
		LinkLatency(link, [&] { keys->SprayNoteOn(0, 60, 100); }));
	keys->Release();

#ifdef VANTREL_HAVE_JACK
	if (!jack) {
		printf("through JACK: skipped, %s\n", why.c_str());
	} else {
		jack_status_t status;
		jack_client_t* client = jack_client_open("vtlbench", JackNoStartServer, &status);
		struct Outside {
			jack_port_t* port;
			jack_ringbuffer_t* ring;
		} outside{jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0),
			jack_ringbuffer_create(4096)};
		// Once per period, the callback clears the output buffer and writes every 3-byte message
		// waiting in the ring at frame 0. The ring is filled from the main thread by the send
		// lambda.
		jack_set_process_callback(client, [](jack_nframes_t frames, void* arg) -> int {
			Outside* o = static_cast<Outside*>(arg);
			void* buffer = jack_port_get_buffer(o->port, frames);
			jack_midi_clear_buffer(buffer);
			uint8 message[3];
			while (jack_ringbuffer_read(o->ring, reinterpret_cast<char*>(message), 3) == 3)
				jack_midi_event_write(buffer, 0, message, 3);
			return 0;
		}, &outside);
		jack_activate(client);
		std::string source = std::string(jack_get_client_name(client)) + ":out";
		Element& system = runtime.Open("Portbind");
		BMessage remote;
		remote.AddString("source", source.c_str());
		// The outside port reaches the roster through the bridge's worker.
		vantrel::testing::WaitFor([&] {
			int32 id = 0;
			bool found = false;
			while (BMidiProducer* p = BMidiRoster::NextProducer(&id)) {
				found = found || source == p->Name();
				p->Release();
			}
			return found;
		});
		system.SetState(&remote);
		// The period in microseconds: for example, 1024 frames at 48000 Hz give 21333.3 us.
		double period = 1e6 * jack_get_buffer_size(client) / jack_get_sample_rate(client);
		Print("through JACK: outside client to \"From MIDI In\" return", LinkLatency(system, [&] {
			const uint8 note[3] = {0x90, 60, 100};
			jack_ringbuffer_write(outside.ring, reinterpret_cast<const char*>(note), 3);
		}));
		printf("%-52s %7.1f us (%u frames at %u Hz)\n", "JACK period", period, jack_get_buffer_size(client),
			jack_get_sample_rate(client));
		// The client is closed before the ring is freed, because its callback reads the ring.
		jack_client_close(client);
		jack_ringbuffer_free(outside.ring);
	}
#endif
	EventsPerSecond(runtime);
	runtime.Shutdown();
	return 0;
}

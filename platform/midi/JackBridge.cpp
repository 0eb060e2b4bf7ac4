// The bridge between the roster and system MIDI, through a JACK client
// named "vantrel". MIDI ports of other clients appear in the roster as
// remote endpoints named by their full port names; a registered local
// endpoint, or one connected to a remote endpoint, gets a MIDI port of the
// client. The process callback moves events between those ports and lock-
// free rings: the producers' rings on the way out, the consumers' rings on
// the way in (waking the consumer's thread with a POSIX semaphore post).
// It never locks or allocates. Ports leave the callback's table before
// they are freed, and the freeing side waits until a cycle that might
// still use them has ended.

#include "MidiPrivate.h"

#include <cstdio>
#include <cstdlib>

namespace midi_private {

// Returns the address of a function-local static, so every call gives the same address; the int's
// value is never read or written, only its address serves the sanitizer's acquire and release in
// system_cycle_begin and system_cycle_end.
void* system_cycle_mark()
{
	static int mark;
	return &mark;
}

}  // namespace midi_private

#ifdef VANTREL_HAVE_JACK

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <thread>

namespace midi_private {

namespace {

// Size of the table the process callback reads; when all 512 entries are taken, Ensure makes no
// port and the caller reports failure.
constexpr int kSlots = 512;

// JACK's own messages: quiet while looking for a server (its absence is
// said once, in our words), on standard error afterwards.
std::atomic<bool> sQuiet{true};

// Installed as JACK's error function before the client opens; sQuiet is cleared only after
// activation and set again at exit, so only messages in between reach standard error.
void JackMessage(const char* message)
{
	if (!sQuiet.load())
		fprintf(stderr, "vantrel: JACK: %s\n", message);
}

// The reason Open failed; it keeps this default text when no client could be opened and is
// overwritten when activation fails, and UnavailableReason reads it.
std::string& OpenFailure()
{
	static std::string reason = "no JACK server is running";
	return reason;
}

}  // namespace

// State shared by the real-time process callback, JACK's notification callbacks, the worker thread
// and the Bridge methods, which hold `lock` while they touch ports and slots.
struct Bridge::Impl {
	// One local endpoint's JACK port: an output's ring is made in Ensure and deleted in Remove, an
	// input's ring belongs to the consumer's queue; queue stays null for outputs, and the port is
	// removed once links is 0 and it is not published.
	struct Port {
		BMidiEndpoint* endpoint;
		jack_port_t* port;
		bool output;
		EventRing* ring;
		ConsumerQueue* queue;
		int slot;
		bool published = false;
		int links = 0;
		// Real-time side only: how much of a long message went out so far.
		size_t partial = 0;
	};
	// A port of another client mirrored in the roster; uuid and producer let Resync tell a port
	// that was replaced under the same name.
	struct Remote {
		BMidiEndpoint* endpoint;
		jack_uuid_t uuid;
		bool producer;
	};

	Roster* roster = nullptr;
	jack_client_t* client = nullptr;
	std::atomic<bool> alive{false};
	// Holds 48000 only until Open stores the server's rate; RateChanged updates it, and Process
	// turns it into microseconds per frame.
	std::atomic<uint32> rate{48000};
	// Incremented once as Process enters and once as it leaves, so it is odd exactly while a
	// callback may be using slot pointers.
	std::atomic<uint64> cycle{0};
	// Read by Process without a lock; Ensure fills entries and Remove clears them, and since
	// slotCount never shrinks, cleared entries are null gaps that Process skips.
	std::atomic<Port*> slots[kSlots] = {};
	std::atomic<int> slotCount{0};

	// Guards ports (taken with the roster's lock held, never the other way).
	std::mutex lock;
	std::map<int32, Port*> ports;

	// The worker keeps the remote endpoints in step with the server.
	std::mutex remoteLock;
	std::map<std::string, Remote> remotes;
	std::mutex workLock;
	std::condition_variable work;
	// Set by Poke and cleared by Work before each pass; several notifications before the worker
	// wakes collapse into one Resync.
	bool resync = false;
	bool shutdown = false;
	std::thread worker;

	static int Process(jack_nframes_t frames, void* arg);
	static void PortRegistered(jack_port_id_t, int, void* arg) { static_cast<Impl*>(arg)->Poke(); }
	static void PortRenamed(jack_port_id_t, const char*, const char*, void* arg)
	{
		static_cast<Impl*>(arg)->Poke();
	}
	static void ClientRegistered(const char*, int, void* arg) { static_cast<Impl*>(arg)->Poke(); }
	static int RateChanged(jack_nframes_t rate, void* arg)
	{
		static_cast<Impl*>(arg)->rate.store(rate);
		return 0;
	}
	// Clears alive before waking the worker, so WaitCycle stops waiting and the Bridge methods
	// stop calling into a client whose server is gone.
	static void ServerGone(void* arg)
	{
		Impl* impl = static_cast<Impl*>(arg);
		impl->alive.store(false);
		std::lock_guard<std::mutex> guard(impl->workLock);
		impl->shutdown = true;
		impl->work.notify_one();
	}

	// A notification that lands while Resync runs sets resync again, so the worker makes one more
	// pass and does not miss it.
	void Poke()
	{
		std::lock_guard<std::mutex> guard(workLock);
		resync = true;
		work.notify_one();
	}
	void Work();
	void Resync();
	void WithdrawAll();

	void ProcessOutput(Port* port, void* buffer, jack_nframes_t frames, bigtime_t cycleStart,
		double usPerFrame);
	void ProcessInput(Port* port, void* buffer, jack_nframes_t last, bigtime_t offset);

	std::string PortName(BMidiEndpoint* local, bool published);
	Port* Ensure(BMidiEndpoint* local);
	void Remove(Port* port);
	void WaitCycle();
	void Name(Port* port);
	std::string FullName(BMidiEndpoint* endpoint);
};

// Maps JACK time to system_time: if system_time() is 5,000,000 and jack_get_time() is 1,000,000,
// offset is 4,000,000 and every JACK microsecond time is shifted by it; cycleStart is the first
// frame of this cycle on that scale.
int Bridge::Impl::Process(jack_nframes_t frames, void* arg)
{
	Impl* impl = static_cast<Impl*>(arg);
	impl->cycle.fetch_add(1);
	system_cycle_begin();
	jack_nframes_t last = jack_last_frame_time(impl->client);
	bigtime_t offset = system_time() - bigtime_t(jack_get_time());
	bigtime_t cycleStart = bigtime_t(jack_frames_to_time(impl->client, last)) + offset;
	double usPerFrame = 1e6 / double(impl->rate.load(std::memory_order_relaxed));
	// Loaded once, so a port placed in a higher slot during this cycle is served from the next
	// cycle on.
	int count = impl->slotCount.load();
	for (int i = 0; i < count; i++) {
		Port* port = impl->slots[i].load();
		if (!port)
			continue;
		void* buffer = jack_port_get_buffer(port->port, frames);
		if (!buffer)
			continue;
		if (port->output)
			impl->ProcessOutput(port, buffer, frames, cycleStart, usPerFrame);
		else
			impl->ProcessInput(port, buffer, last, offset);
	}
	system_cycle_end();
	impl->cycle.fetch_add(1);
	return 0;
}

// Sends ring records due before the end of this cycle; a record that does not fit stays in the
// ring for the next cycle, and the loop stops at the first record it cannot send, keeping the
// order.
void Bridge::Impl::ProcessOutput(Port* port, void* buffer, jack_nframes_t frames, bigtime_t cycleStart,
	double usPerFrame)
{
	jack_midi_clear_buffer(buffer);
	// Measured on the just-cleared buffer, this is the largest event the buffer can hold at all;
	// longer records take the partial path below.
	size_t capacity = jack_midi_max_event_size(buffer);
	// For example 256 frames at 48000 Hz is 20.83 microseconds per frame, so cycleEnd is
	// cycleStart plus 5333.
	bigtime_t cycleEnd = cycleStart + bigtime_t(frames * usPerFrame);
	jack_nframes_t lastOffset = 0;
	EventRing* ring = port->ring;
	EventRing::Header header;
	while (ring->Peek(&header)) {
		// Messages stamped for a later cycle wait for it.
		if (header.time > cycleEnd)
			break;
		jack_nframes_t at = 0;
		if (header.time > cycleStart)
			at = jack_nframes_t(double(header.time - cycleStart) / usPerFrame);
		if (at >= frames)
			at = frames - 1;
		if (at < lastOffset)
			at = lastOffset;
		if (header.length <= capacity) {
			// Asked only when it fits: a refused reservation is reported
			// by JACK as an error.
			if (header.length > jack_midi_max_event_size(buffer))
				break;
			jack_midi_data_t* out = jack_midi_event_reserve(buffer, at, header.length);
			if (!out)
				break;
			ring->Read(0, out, header.length);
			ring->Consume();
		} else {
			// Longer than a whole buffer (a long system-exclusive message):
			// it goes out in parts, over as many cycles as it takes.
			size_t room = jack_midi_max_event_size(buffer);
			// Sends what is left, capped by the room in this buffer: with room 1000 and a
			// 2500-byte record, partial goes 0, 1000, 2000, 2500 over three cycles, and the record
			// is consumed only after the last part.
			size_t chunk = std::min(room, size_t(header.length) - port->partial);
			if (chunk == 0)
				break;
			jack_midi_data_t* out = jack_midi_event_reserve(buffer, at, chunk);
			if (!out)
				break;
			ring->Read(port->partial, out, chunk);
			port->partial += chunk;
			// The buffer is full after this part, so the rest waits for the next cycle.
			if (port->partial < header.length)
				break;
			port->partial = 0;
			ring->Consume();
		}
		lastOffset = at;
	}
}

// Stamps each incoming event with system_time and appends it to the consumer's system ring; a full
// ring never blocks and is counted in systemDropped, and the consumer is woken once per cycle,
// only when events came in.
void Bridge::Impl::ProcessInput(Port* port, void* buffer, jack_nframes_t last, bigtime_t offset)
{
	uint32 count = jack_midi_get_event_count(buffer);
	if (count == 0)
		return;
	for (uint32 i = 0; i < count; i++) {
		jack_midi_event_t event;
		if (jack_midi_event_get(&event, buffer, i) != 0)
			continue;
		// last is the first frame of this cycle and event.time the frame within it, so their sum
		// converts to JACK time and then, through offset, to system_time.
		bigtime_t time = bigtime_t(jack_frames_to_time(client, last + event.time)) + offset;
		if (!port->ring->Write(time, 0, event.buffer, event.size))
			port->queue->systemDropped.fetch_add(1, std::memory_order_relaxed);
	}
	port->queue->Wake();
}

// Runs on the detached worker thread; workLock is dropped during Resync so notification callbacks
// calling Poke wait only briefly. After shutdown it withdraws every remote endpoint and ends for
// good.
void Bridge::Impl::Work()
{
	std::unique_lock<std::mutex> guard(workLock);
	while (true) {
		work.wait(guard, [this] { return resync || shutdown; });
		if (shutdown) {
			guard.unlock();
			fprintf(stderr, "vantrel: system MIDI was lost: the JACK server stopped\n");
			WithdrawAll();
			return;
		}
		resync = false;
		guard.unlock();
		Resync();
		guard.lock();
	}
}

// Compares a snapshot of the server's MIDI ports with remotes: an entry whose name, uuid or
// direction no longer matches is withdrawn and, when the name still exists, added again as a new
// endpoint in the same pass. Roster calls happen outside remoteLock.
void Bridge::Impl::Resync()
{
	if (!alive.load())
		return;
	struct Seen {
		std::string name;
		jack_uuid_t uuid;
		bool producer;
	};
	std::vector<Seen> seen;
	if (const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, 0)) {
		for (const char** name = names; *name; name++) {
			jack_port_t* port = jack_port_by_name(client, *name);
			// This client's own ports stand for local endpoints and must not appear again as
			// remotes.
			if (!port || jack_port_is_mine(client, port))
				continue;
			// An output port of another client sends MIDI, so it becomes a producer in the roster.
			seen.push_back({*name, jack_port_uuid(port), (jack_port_flags(port) & JackPortIsOutput) != 0});
		}
		jack_free(names);
	}
	std::vector<BMidiEndpoint*> gone;
	std::vector<Seen> added;
	{
		std::lock_guard<std::mutex> guard(remoteLock);
		for (auto it = remotes.begin(); it != remotes.end();) {
			auto match = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) {
				return s.name == it->first && s.uuid == it->second.uuid && s.producer == it->second.producer;
			});
			if (match == seen.end()) {
				gone.push_back(it->second.endpoint);
				it = remotes.erase(it);
			} else {
				++it;
			}
		}
		for (const Seen& s : seen)
			if (!remotes.count(s.name))
				added.push_back(s);
	}
	for (BMidiEndpoint* endpoint : gone)
		roster->Withdraw(endpoint);
	for (const Seen& s : added) {
		BMidiEndpoint* endpoint = roster->AddRemote(s.name, s.producer);
		std::lock_guard<std::mutex> guard(remoteLock);
		remotes[s.name] = {endpoint, s.uuid, s.producer};
	}
}

void Bridge::Impl::WithdrawAll()
{
	std::vector<BMidiEndpoint*> gone;
	{
		std::lock_guard<std::mutex> guard(remoteLock);
		for (auto& [name, remote] : remotes)
			gone.push_back(remote.endpoint);
		remotes.clear();
	}
	for (BMidiEndpoint* endpoint : gone)
		roster->Withdraw(endpoint);
}

// Returns at once when the counter is even, as no callback is inside its loop; otherwise polls
// every 100 microseconds until the counter changes, meaning that callback ended, or the server is
// gone, or two seconds pass.
void Bridge::Impl::WaitCycle()
{
	uint64 seen = cycle.load();
	if (!(seen & 1))
		return;
	bigtime_t deadline = system_time() + 2000000;
	while (cycle.load() == seen && alive.load() && system_time() < deadline)
		snooze(100);
}

// A published endpoint named "Synth:Left" gives "Synth-Left"; an unnamed or unpublished producer
// with ID 7 gives "endpoint-7-out" or "link-7-out". The result is cut so that it and the client
// name fit JACK's name size.
std::string Bridge::Impl::PortName(BMidiEndpoint* local, bool published)
{
	std::string base;
	if (published && !local->fName.empty()) {
		base = local->fName;
		// A colon separates the client from the port in full names.
		std::replace(base.begin(), base.end(), ':', '-');
	} else {
		base = std::string(published ? "endpoint-" : "link-") + std::to_string(local->fID)
			+ (local->IsProducer() ? "-out" : "-in");
	}
	size_t limit = size_t(jack_port_name_size()) - strlen(jack_get_client_name(client)) - 8;
	if (base.size() > limit)
		base.resize(limit);
	return base;
}

// Tries the base name, then the base with " 2", " 3" and on; it stops when the port already has
// the candidate name or a rename succeeds, and keeps the old name when every attempt fails.
void Bridge::Impl::Name(Port* port)
{
	std::string base = PortName(port->endpoint, port->published);
	std::string name = base;
	for (int n = 2; n < 100; n++) {
		const char* now = jack_port_short_name(port->port);
		if (now && name == now)
			return;
		if (jack_port_rename(client, port->port, name.c_str()) == 0)
			return;
		name = base + " " + std::to_string(n);
	}
}

// Called with lock held; returns the endpoint's existing port, or registers a new one in the first
// free slot under the first name JACK accepts, or returns null when no slot or name is free.
Bridge::Impl::Port* Bridge::Impl::Ensure(BMidiEndpoint* local)
{
	auto it = ports.find(local->fID);
	if (it != ports.end())
		return it->second;
	int slot = -1;
	for (int i = 0; i < kSlots && slot < 0; i++)
		if (!slots[i].load())
			slot = i;
	if (slot < 0)
		return nullptr;
	bool output = local->IsProducer();
	std::string base = PortName(local, local->fRegistered);
	std::string name = base;
	jack_port_t* handle = nullptr;
	for (int n = 2; n < 100 && !handle; n++) {
		handle = jack_port_register(client, name.c_str(), JACK_DEFAULT_MIDI_TYPE,
			output ? JackPortIsOutput : JackPortIsInput, 0);
		name = base + " " + std::to_string(n);
	}
	if (!handle)
		return nullptr;
	Port* port = new Port{local, handle, output, nullptr, nullptr, slot};
	port->published = local->fRegistered;
	if (output) {
		// The ring is handed to the producer under its fSprayLock, the lock Remove also takes to
		// clear it.
		port->ring = new EventRing(kSystemRingBytes);
		BMidiLocalProducer* producer = static_cast<BMidiLocalProducer*>(local);
		std::lock_guard<std::mutex> spray(producer->fSprayLock);
		producer->fSystemRing = port->ring;
	} else {
		port->queue = static_cast<BMidiLocalConsumer*>(local)->fQueue;
		port->ring = port->queue->SystemRing();
	}
	ports[local->fID] = port;
	// The slot is filled only after the Port is complete, so Process never sees half-set fields.
	slots[slot].store(port);
	int count = slotCount.load();
	// Raises slotCount to slot + 1 unless it is already larger: from 3, slot 5 makes 6, while slot
	// 1 leaves 3.
	while (count < slot + 1 && !slotCount.compare_exchange_weak(count, slot + 1)) {
	}
	return port;
}

// Called with lock held. The slot is cleared and WaitCycle called before the port is unregistered
// and freed, so a callback that loaded the pointer has ended; unregistering is skipped once the
// server is gone, and an input's ring is left to its queue.
void Bridge::Impl::Remove(Port* port)
{
	ports.erase(port->endpoint->fID);
	if (port->output) {
		BMidiLocalProducer* producer = static_cast<BMidiLocalProducer*>(port->endpoint);
		std::lock_guard<std::mutex> spray(producer->fSprayLock);
		producer->fSystemRing = nullptr;
	}
	slots[port->slot].store(nullptr);
	WaitCycle();
	if (alive.load())
		jack_port_unregister(client, port->port);
	if (port->output)
		delete port->ring;
	delete port;
}

// Remote endpoints are named by their full port name already; a local one has JACK's full name of
// its port, or an empty string when it has none.
std::string Bridge::Impl::FullName(BMidiEndpoint* endpoint)
{
	if (endpoint->IsRemote())
		return endpoint->fName;
	auto it = ports.find(endpoint->fID);
	return it == ports.end() ? std::string() : jack_port_name(it->second->port);
}

// Error function and callbacks are set before activation, and remotes are synchronised before the
// worker starts, so the roster lists existing ports when Open returns.
Bridge* Bridge::Open(Roster* roster)
{
	jack_set_error_function(JackMessage);
	jack_set_info_function([](const char*) {});
	jack_status_t status;
	jack_client_t* client = jack_client_open("vantrel", JackNoStartServer, &status);
	if (!client) {
		fprintf(stderr, "vantrel: system MIDI is not available: %s; MIDI endpoints work "
			"inside vantrel only\n", OpenFailure().c_str());
		return nullptr;
	}
	Bridge* bridge = new Bridge;
	Impl* impl = new Impl;
	bridge->impl = impl;
	impl->roster = roster;
	impl->client = client;
	impl->rate.store(jack_get_sample_rate(client));
	jack_set_process_callback(client, Impl::Process, impl);
	jack_set_port_registration_callback(client, Impl::PortRegistered, impl);
	jack_set_port_rename_callback(client, Impl::PortRenamed, impl);
	jack_set_client_registration_callback(client, Impl::ClientRegistered, impl);
	jack_set_sample_rate_callback(client, Impl::RateChanged, impl);
	jack_on_shutdown(client, Impl::ServerGone, impl);
	if (jack_activate(client) != 0) {
		jack_client_close(client);
		delete impl;
		delete bridge;
		OpenFailure() = "the JACK client could not be activated";
		fprintf(stderr, "vantrel: system MIDI is not available: %s; MIDI endpoints work "
			"inside vantrel only\n", OpenFailure().c_str());
		return nullptr;
	}
	// A second vantrel on the server gets a name of its own from JACK;
	// other programs connect to its ports by that name.
	if (const char* taken = jack_get_client_name(client); taken && strcmp(taken, "vantrel") != 0)
		fprintf(stderr, "vantrel: system MIDI client name is \"%s\": another client already has "
			"\"vantrel\"\n", taken);
	impl->alive.store(true);
	sQuiet.store(false);
	// The ports already there are in the roster before its first use.
	impl->Resync();
	impl->worker = std::thread([impl] { impl->Work(); });
	impl->worker.detach();
	// At exit the client leaves the server in order, before whatever
	// started the server stops it.
	static Impl* opened = impl;
	// exchange makes the client close at most once here, and not when ServerGone already cleared
	// alive.
	atexit([] {
		sQuiet.store(true);
		if (opened->alive.exchange(false))
			jack_client_close(opened->client);
	});
	return bridge;
}

std::string Bridge::UnavailableReason()
{
	return "system MIDI is not available: " + OpenFailure();
}

bool Bridge::Alive()
{
	return impl->alive.load();
}

std::string Bridge::Status()
{
	if (!impl->alive.load())
		return "system MIDI was lost: the JACK server stopped";
	const char* server = getenv("JACK_DEFAULT_SERVER");
	return std::string("system MIDI through the JACK server \"") + (server && *server ? server : "default")
		+ "\" as client \"" + jack_get_client_name(impl->client) + "\", "
		+ std::to_string(jack_get_sample_rate(impl->client)) + " Hz, period "
		+ std::to_string(jack_get_buffer_size(impl->client)) + " frames";
}

// Makes ports on demand for local sides; on failure, undo removes only ports that have no links
// and are unpublished. A connection that already exists (EEXIST) counts as success and still adds
// a link.
status_t Bridge::Connect(BMidiProducer* producer, BMidiConsumer* consumer)
{
	std::lock_guard<std::mutex> guard(impl->lock);
	if (!impl->alive.load())
		return B_ERROR;
	Impl::Port* out = producer->IsLocal() ? impl->Ensure(producer) : nullptr;
	Impl::Port* in = consumer->IsLocal() ? impl->Ensure(consumer) : nullptr;
	auto undo = [&] {
		for (Impl::Port* port : {out, in})
			if (port && port->links == 0 && !port->published)
				impl->Remove(port);
	};
	if ((producer->IsLocal() && !out) || (consumer->IsLocal() && !in)) {
		undo();
		return B_ERROR;
	}
	std::string from = impl->FullName(producer);
	std::string to = impl->FullName(consumer);
	int result = jack_connect(impl->client, from.c_str(), to.c_str());
	if (result != 0 && result != EEXIST) {
		undo();
		return B_ERROR;
	}
	if (out)
		out->links++;
	if (in)
		in->links++;
	return B_OK;
}

// Drops a link and the unpublished, unlinked port even when the server is gone; only the JACK
// disconnect needs a live client.
status_t Bridge::Disconnect(BMidiProducer* producer, BMidiConsumer* consumer)
{
	std::lock_guard<std::mutex> guard(impl->lock);
	std::string from = impl->FullName(producer);
	std::string to = impl->FullName(consumer);
	if (impl->alive.load() && !from.empty() && !to.empty())
		jack_disconnect(impl->client, from.c_str(), to.c_str());
	for (BMidiEndpoint* end : {static_cast<BMidiEndpoint*>(producer), static_cast<BMidiEndpoint*>(consumer)}) {
		if (end->IsRemote())
			continue;
		auto it = impl->ports.find(end->fID);
		if (it == impl->ports.end())
			continue;
		Impl::Port* port = it->second;
		if (port->links > 0)
			port->links--;
		if (port->links == 0 && !port->published)
			impl->Remove(port);
	}
	return B_OK;
}

void Bridge::Publish(BMidiEndpoint* local)
{
	std::lock_guard<std::mutex> guard(impl->lock);
	if (!impl->alive.load())
		return;
	Impl::Port* port = impl->Ensure(local);
	if (!port)
		return;
	if (!port->published) {
		port->published = true;
		impl->Name(port);
	}
}

// An unlinked port is removed; a linked one stays for its connections and is renamed to its link
// name.
void Bridge::Unpublish(BMidiEndpoint* local, bool)
{
	std::lock_guard<std::mutex> guard(impl->lock);
	auto it = impl->ports.find(local->fID);
	if (it == impl->ports.end())
		return;
	Impl::Port* port = it->second;
	port->published = false;
	if (port->links == 0)
		impl->Remove(port);
	else if (impl->alive.load())
		impl->Name(port);
}

// Removes the endpoint's port whatever its links or publication.
void Bridge::Forget(BMidiEndpoint* local)
{
	std::lock_guard<std::mutex> guard(impl->lock);
	auto it = impl->ports.find(local->fID);
	if (it != impl->ports.end())
		impl->Remove(it->second);
}

// Full names of the ports JACK reports connected to this endpoint's port; empty when the server is
// gone or the endpoint has no port.
std::vector<std::string> Bridge::Connections(BMidiEndpoint* endpoint)
{
	std::vector<std::string> names;
	std::lock_guard<std::mutex> guard(impl->lock);
	if (!impl->alive.load())
		return names;
	std::string name = impl->FullName(endpoint);
	jack_port_t* port = name.empty() ? nullptr : jack_port_by_name(impl->client, name.c_str());
	if (!port)
		return names;
	if (const char** connected = jack_port_get_all_connections(impl->client, port)) {
		for (const char** c = connected; *c; c++)
			names.push_back(*c);
		jack_free(connected);
	}
	return names;
}

}  // namespace midi_private

#else  // no JACK: the roster works inside the process alone

namespace midi_private {

struct Bridge::Impl {};

// Without JACK, Open always fails and the Bridge methods below only report that no system MIDI is
// available.
Bridge* Bridge::Open(Roster*)
{
	fprintf(stderr, "vantrel: %s; MIDI endpoints work inside vantrel only\n", UnavailableReason().c_str());
	return nullptr;
}

std::string Bridge::UnavailableReason()
{
	return "system MIDI is not available: vantrel was built without JACK (install libjack-jackd2-dev "
		"and jackd2, then build again)";
}

bool Bridge::Alive() { return false; }
std::string Bridge::Status() { return UnavailableReason(); }
status_t Bridge::Connect(BMidiProducer*, BMidiConsumer*) { return B_ERROR; }
status_t Bridge::Disconnect(BMidiProducer*, BMidiConsumer*) { return B_ERROR; }
void Bridge::Publish(BMidiEndpoint*) {}
void Bridge::Unpublish(BMidiEndpoint*, bool) {}
void Bridge::Forget(BMidiEndpoint*) {}
std::vector<std::string> Bridge::Connections(BMidiEndpoint*) { return {}; }

}  // namespace midi_private

#endif

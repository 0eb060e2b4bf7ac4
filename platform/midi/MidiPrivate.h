// Inside the MIDI kit: the roster's tables, the consumer queues and the
// bridge to system MIDI.
#pragma once

#include "EventRing.h"

#include <MidiRoster.h>

#include <OS.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <semaphore.h>

namespace midi_private {

class Bridge;

// Record flags: the sending producer's id in the low bits; an indirect
// record carries a pointer to a malloc block instead of the bytes.
constexpr uint32 kIndirect = 0x80000000u;
// Messages up to this length travel inside a consumer's ring.
constexpr size_t kInlineLimit = 4096;
constexpr size_t kLocalRingBytes = 1 << 16;
constexpr size_t kSystemRingBytes = 1 << 18;

struct IndirectBlock {
	uint8* data;
	size_t length;
};

// What a local consumer receives: a ring filled by producers in this
// process (under a lock, as there are many), a ring filled by the bridge's
// real-time thread, and the thread that empties both.
class ConsumerQueue {
public:
	explicit ConsumerQueue(BMidiLocalConsumer* owner);
	~ConsumerQueue();

	void Start(const char* name);
	// Stops the thread; from the thread itself, it ends after the current
	// message and deletes the consumer.
	void Stop();
	bool OnOwnThread() const;

	// Producer side; false when the ring is full (the message is dropped,
	// and the consumer hears of it).
	bool Put(int32 producer, bigtime_t time, const uint8* a, size_t na, const uint8* b, size_t nb,
		const uint8* c, size_t nc);

	// Bridge side: the ring its real-time thread writes and the wake-up.
	EventRing* SystemRing();
	void Wake() { sem_post(&fWake); }
	std::atomic<int64> systemDropped{0};
	std::atomic<int64> localDropped{0};

	thread_id thread = -1;
	std::atomic<int32> currentProducer{0};

private:
	static status_t Loop(void* data);
	void DrainLocal();
	void DrainSystem();
	void ParseSystem(const uint8* bytes, size_t length, bigtime_t time);
	void Deliver(uint8* bytes, size_t length, bigtime_t time);
	// Tells the consumer of messages its rings could not take.
	void ReportDrops();

	BMidiLocalConsumer* fOwner;
	std::mutex fWriteLock;
	EventRing fLocal{kLocalRingBytes};
	std::atomic<EventRing*> fSystem{nullptr};
	std::mutex fSystemLock;
	sem_t fWake;
	std::atomic<bool> fQuit{false};
	std::atomic<bool> fDeleteOnExit{false};
	std::vector<uint8> fScratch;
	// System MIDI parsing: a system-exclusive message being put together
	// from the events it was split into, and the running status.
	std::vector<uint8> fSysEx;
	bool fInSysEx = false;
	bool fSysExBroken = false;
	int64 fSysExDrops = 0;
	int64 fReportedDrops = 0;
	uint8 fRunning = 0;
	uint8 fMessage[3];
	size_t fHave = 0;
	size_t fNeed = 0;
};

// Number of bytes of a message that starts with this status byte
// (0 for system exclusive, whose length is open).
size_t message_length(uint8 status);

class RemoteProducer : public BMidiProducer {
public:
	explicit RemoteProducer(const char* name) : BMidiProducer(name, false) {}
};

class RemoteConsumer : public BMidiConsumer {
public:
	explicit RemoteConsumer(const char* name) : BMidiConsumer(name, false) {}
};

class Roster {
public:
	// The roster, with system MIDI tried on first use.
	static Roster* Get();
	static Roster* Instance();

	// Gives a new endpoint its id.
	void Add(BMidiEndpoint* endpoint);
	// Makes a whole endpoint known by its id (registered, connected or
	// remote); the caller holds fLock.
	void Enter(BMidiEndpoint* endpoint);
	// The last reference went: withdraws and deletes the endpoint.
	void Destroy(BMidiEndpoint* endpoint);

	status_t Connect(BMidiProducer* producer, BMidiConsumer* consumer);
	status_t Disconnect(BMidiProducer* producer, BMidiConsumer* consumer);
	bool IsConnected(const BMidiProducer* producer, const BMidiConsumer* consumer);
	BList* Connections(const BMidiProducer* producer);

	status_t Register(BMidiEndpoint* endpoint);
	status_t Unregister(BMidiEndpoint* endpoint);
	bool IsRegistered(const BMidiEndpoint* endpoint);
	void Renamed(BMidiEndpoint* endpoint, const char* name);
	void PropertiesChanged(BMidiEndpoint* endpoint);
	std::string NameOf(const BMidiEndpoint* endpoint);

	// Walks (kind: 0 any, 1 producers, 2 consumers) in id order.
	BMidiEndpoint* Next(int32* id, int kind);
	BMidiEndpoint* Find(int32 id, bool localOnly);

	void StartWatching(const BMessenger& messenger);
	void StopWatching(const BMessenger& messenger);

	// Bridge side: a port of another program appeared or went away.
	BMidiEndpoint* AddRemote(const std::string& name, bool producer);
	void Withdraw(BMidiEndpoint* remote);

	Bridge* GetBridge() const { return fBridge.load(); }

private:
	Roster() = default;
	struct Change {
		int32 op;
		int32 id;
		bool producer;
		std::string name;
		int32 producerId = 0;
		int32 consumerId = 0;
	};
	struct Hook {
		BMidiLocalProducer* producer;
		BMidiConsumer* consumer;
		bool connected;
		bool consumerHeld;
	};
	// Every connection of the endpoint, dropped; the caller holds fLock.
	void DropConnections(BMidiEndpoint* endpoint, std::vector<Change>& changes,
		std::vector<Hook>& hooks);
	void DropPair(BMidiProducer* producer, BMidiConsumer* consumer, std::vector<Change>& changes,
		std::vector<Hook>& hooks);
	void Send(const std::vector<Change>& changes);
	void RunHooks(std::vector<Hook>& hooks);
	bool Listed(const BMidiEndpoint* endpoint) const;

	std::mutex fLock;
	std::map<int32, BMidiEndpoint*> fEndpoints;
	std::set<std::pair<int32, int32>> fConnections;
	int32 fNextId = 1;
	std::mutex fWatchLock;
	std::vector<BMessenger> fWatchers;
	Bridge* Bridged() const { return fBridge.load(); }
	std::atomic<Bridge*> fBridge{nullptr};
};

// Takes a reference unless the last one is already gone.
bool try_acquire(BMidiEndpoint* endpoint);

// The bridge to system MIDI; null when there is none.
class Bridge {
public:
	// Opens the connection to system MIDI, or returns null after saying
	// once on standard error why it is not available.
	static Bridge* Open(Roster* roster);
	static std::string UnavailableReason();

	status_t Connect(BMidiProducer* producer, BMidiConsumer* consumer);
	status_t Disconnect(BMidiProducer* producer, BMidiConsumer* consumer);
	// A registered local endpoint gets a port of its own.
	void Publish(BMidiEndpoint* local);
	// Drops the port unless remote connections still need it.
	void Unpublish(BMidiEndpoint* local, bool stillConnected);
	// Before a local endpoint is deleted.
	void Forget(BMidiEndpoint* local);
	std::vector<std::string> Connections(BMidiEndpoint* endpoint);
	std::string Status();
	bool Alive();

	struct Impl;
	Impl* impl = nullptr;
};

}  // namespace midi_private

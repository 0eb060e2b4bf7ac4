// The roster: endpoint ids, registration, connections, reference counts
// and the notifications to watchers.

#include "MidiPrivate.h"

#include <algorithm>
#include <cstdio>

namespace midi_private {

// A count of 0 means Release has already dropped the last reference and Destroy is under way.
// compare_exchange_weak reloads count when it fails, spuriously or because another thread changed
// it, and the loop retries. Examples: 2 becomes 3 and returns true; 0 returns false at once.
bool try_acquire(BMidiEndpoint* endpoint)
{
	int32 count = endpoint->fRefCount.load();
	while (count > 0)
		if (endpoint->fRefCount.compare_exchange_weak(count, count + 1))
			return true;
	return false;
}

Roster* Roster::Instance()
{
	// Made once and kept until the process ends: endpoints may be released
	// from static destructors of modules.
	static Roster* roster = new Roster;
	return roster;
}

// call_once runs Bridge::Open only for the first caller, and concurrent first callers block until
// it finishes. When Open returns null, fBridge stays null and every Bridged() check below keeps
// the roster inside the process.
Roster* Roster::Get()
{
	Roster* roster = Instance();
	// The bridge lists the ports already on system MIDI as it opens,
	// creating endpoints, which only use Instance().
	static std::once_flag bridged;
	std::call_once(bridged, [roster] { roster->fBridge.store(Bridge::Open(roster)); });
	return roster;
}

// Ids start at 1 and only grow, so an id is never reused, and 0 never names an endpoint;
// Unregister relies on that.
void Roster::Add(BMidiEndpoint* endpoint)
{
	// Only the id: the endpoint is still being constructed, and other
	// threads must not find it before it is whole.
	std::lock_guard<std::mutex> guard(fLock);
	endpoint->fID = fNextId++;
}

// emplace leaves an existing entry alone, so repeated Register and Connect calls on the same
// endpoint are harmless.
void Roster::Enter(BMidiEndpoint* endpoint)
{
	fEndpoints.emplace(endpoint->fID, endpoint);
}

// Listed endpoints are the ones Next walks and the ones whose unregister, rename and property
// changes reach watchers. Remote ports count without registration.
bool Roster::Listed(const BMidiEndpoint* endpoint) const
{
	return endpoint->fValid.load() && (endpoint->IsRemote() || endpoint->fRegistered);
}

// The consumer is taken out of fTargets under fSprayLock, so a Send already running for this
// producer finishes before the consumer leaves. A producer that can no longer be acquired is being
// destroyed and gets no callback. consumerHeld is false when the consumer is itself on its way
// out; it is passed to the hook anyway, and Destroy runs the hooks before deleting it.
void Roster::DropPair(BMidiProducer* producer, BMidiConsumer* consumer,
	std::vector<Change>& changes, std::vector<Hook>& hooks)
{
	fConnections.erase({producer->fID, consumer->fID});
	BMidiLocalProducer* local = producer->IsLocal() ? static_cast<BMidiLocalProducer*>(producer) : nullptr;
	if (local && consumer->IsLocal()) {
		std::lock_guard<std::mutex> spray(local->fSprayLock);
		auto& targets = local->fTargets;
		targets.erase(std::remove(targets.begin(), targets.end(), static_cast<BMidiLocalConsumer*>(consumer)),
			targets.end());
	}
	if ((producer->IsRemote() || consumer->IsRemote()) && Bridged())
		Bridged()->Disconnect(producer, consumer);
	changes.push_back({B_MIDI_DISCONNECTED, producer->fID, true, producer->fName, producer->fID, consumer->fID});
	if (local && try_acquire(local))
		hooks.push_back({local, consumer, false, try_acquire(consumer)});
}

void Roster::DropConnections(BMidiEndpoint* endpoint, std::vector<Change>& changes,
	std::vector<Hook>& hooks)
{
	// The matching pairs are copied first because DropPair erases from fConnections, which would
	// break iteration over it.
	std::vector<std::pair<int32, int32>> pairs;
	for (const auto& pair : fConnections)
		if (pair.first == endpoint->fID || pair.second == endpoint->fID)
			pairs.push_back(pair);
	for (const auto& [producerId, consumerId] : pairs) {
		auto p = fEndpoints.find(producerId);
		auto c = fEndpoints.find(consumerId);
		// A pair whose other end has already left fEndpoints is only erased, with no bridge call,
		// notification or hook.
		if (p == fEndpoints.end() || c == fEndpoints.end()) {
			fConnections.erase({producerId, consumerId});
			continue;
		}
		DropPair(static_cast<BMidiProducer*>(p->second), static_cast<BMidiConsumer*>(c->second), changes,
			hooks);
	}
}

// Runs after fLock is released, so Connected and Disconnected may call back into the roster
// without deadlocking on the non-recursive mutex. The references taken when a hook was queued are
// released here, and the producer's Release may itself lead to Destroy.
void Roster::RunHooks(std::vector<Hook>& hooks)
{
	for (Hook& hook : hooks) {
		if (hook.connected)
			hook.producer->Connected(hook.consumer);
		else
			hook.producer->Disconnected(hook.consumer);
		if (hook.consumerHeld)
			hook.consumer->Release();
		hook.producer->Release();
	}
	hooks.clear();
}

// Reached from Release when the count drops from 1 to 0. Under fLock, the endpoint loses its
// connections, is marked invalid and leaves fEndpoints, so Find and Next can no longer return it.
// Then come the hooks, the bridge, the watchers, the consumer thread, and finally the delete.
void Roster::Destroy(BMidiEndpoint* endpoint)
{
	std::vector<Change> changes;
	std::vector<Hook> hooks;
	{
		std::lock_guard<std::mutex> guard(fLock);
		DropConnections(endpoint, changes, hooks);
		// Listed is checked before fValid is cleared, since Listed requires fValid.
		if (Listed(endpoint))
			changes.push_back({B_MIDI_UNREGISTERED, endpoint->fID, endpoint->IsProducer(), endpoint->fName});
		endpoint->fValid = false;
		fEndpoints.erase(endpoint->fID);
	}
	// Producers hear of a dying consumer while it still exists.
	RunHooks(hooks);
	if (endpoint->IsLocal() && Bridged())
		Bridged()->Forget(endpoint);
	Send(changes);
	// A local consumer's thread is stopped before the delete so it cannot deliver into a freed
	// object.
	if (endpoint->IsLocal() && endpoint->IsConsumer()) {
		ConsumerQueue* queue = static_cast<BMidiLocalConsumer*>(endpoint)->fQueue;
		// Stop cannot wait for the thread it runs on. In that case the thread deletes the consumer
		// itself, and the delete below must be skipped.
		if (queue->OnOwnThread()) {
			// Released from its own handler: the thread deletes it on the way out.
			queue->Stop();
			return;
		}
		queue->Stop();
	}
	delete endpoint;
}

// Returns B_BAD_VALUE for null arguments. It returns B_ERROR for an invalid endpoint, or for a
// remote one when there is no bridge. An existing pair returns B_OK with no notification. The pair
// is recorded only after the bridge accepts it. Only local-to-local pairs go into fTargets.
status_t Roster::Connect(BMidiProducer* producer, BMidiConsumer* consumer)
{
	if (!producer || !consumer)
		return B_BAD_VALUE;
	std::vector<Change> changes;
	std::vector<Hook> hooks;
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (!producer->fValid || !consumer->fValid)
			return B_ERROR;
		if (fConnections.count({producer->fID, consumer->fID}))
			return B_OK;
		// Entering both ends makes them findable by id even when neither was registered.
		Enter(producer);
		Enter(consumer);
		if (producer->IsRemote() || consumer->IsRemote()) {
			if (!Bridged())
				return B_ERROR;
			status_t status = Bridged()->Connect(producer, consumer);
			if (status != B_OK)
				return status;
		}
		fConnections.insert({producer->fID, consumer->fID});
		BMidiLocalProducer* local = producer->IsLocal() ? static_cast<BMidiLocalProducer*>(producer) : nullptr;
		if (local && consumer->IsLocal()) {
			std::lock_guard<std::mutex> spray(local->fSprayLock);
			local->fTargets.push_back(static_cast<BMidiLocalConsumer*>(consumer));
		}
		changes.push_back({B_MIDI_CONNECTED, producer->fID, true, producer->fName, producer->fID, consumer->fID});
		if (local && try_acquire(local))
			hooks.push_back({local, consumer, true, try_acquire(consumer)});
	}
	RunHooks(hooks);
	Send(changes);
	return B_OK;
}

// B_ERROR when the pair is not connected; otherwise the same teardown as Destroy uses for each
// pair.
status_t Roster::Disconnect(BMidiProducer* producer, BMidiConsumer* consumer)
{
	if (!producer || !consumer)
		return B_BAD_VALUE;
	std::vector<Change> changes;
	std::vector<Hook> hooks;
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (!fConnections.count({producer->fID, consumer->fID}))
			return B_ERROR;
		DropPair(producer, consumer, changes, hooks);
	}
	RunHooks(hooks);
	Send(changes);
	return B_OK;
}

bool Roster::IsConnected(const BMidiProducer* producer, const BMidiConsumer* consumer)
{
	std::lock_guard<std::mutex> guard(fLock);
	return producer && consumer && fConnections.count({producer->fID, consumer->fID}) > 0;
}

// The list is allocated before the lock is taken. Consumers that fail try_acquire are being
// destroyed and are left out, so each item in the list holds a reference.
BList* Roster::Connections(const BMidiProducer* producer)
{
	BList* list = new BList;
	std::lock_guard<std::mutex> guard(fLock);
	for (const auto& [producerId, consumerId] : fConnections) {
		if (producerId != producer->fID)
			continue;
		auto c = fEndpoints.find(consumerId);
		if (c != fEndpoints.end() && try_acquire(c->second))
			list->AddItem(c->second);
	}
	return list;
}

// Only local endpoints can register; registering twice returns B_OK with nothing sent. Publish
// runs under fLock, so the port appears in the same step that sets fRegistered.
status_t Roster::Register(BMidiEndpoint* endpoint)
{
	if (!endpoint || endpoint->IsRemote())
		return B_BAD_VALUE;
	std::vector<Change> changes;
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (endpoint->fRegistered)
			return B_OK;
		Enter(endpoint);
		endpoint->fRegistered = true;
		if (Bridged())
			Bridged()->Publish(endpoint);
		changes.push_back({B_MIDI_REGISTERED, endpoint->fID, endpoint->IsProducer(), endpoint->fName});
	}
	Send(changes);
	return B_OK;
}

// Connections are kept, and the endpoint stays in fEndpoints, so FindEndpoint still reaches it;
// only listing, publishing and notification change.
status_t Roster::Unregister(BMidiEndpoint* endpoint)
{
	if (!endpoint || endpoint->IsRemote())
		return B_BAD_VALUE;
	std::vector<Change> changes;
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (!endpoint->fRegistered)
			return B_ERROR;
		endpoint->fRegistered = false;
		if (Bridged()) {
			bool remote = false;
			for (const auto& [producerId, consumerId] : fConnections) {
				// other is 0 for pairs that do not involve this endpoint, and no id is 0. Example:
				// endpoint 4 with pair (4, 9), where 9 is remote, sets remote, and Unpublish keeps
				// the port for that connection.
				int32 other = producerId == endpoint->fID ? consumerId
					: consumerId == endpoint->fID ? producerId : 0;
				auto e = other ? fEndpoints.find(other) : fEndpoints.end();
				if (e != fEndpoints.end() && e->second->IsRemote())
					remote = true;
			}
			Bridged()->Unpublish(endpoint, remote);
		}
		changes.push_back({B_MIDI_UNREGISTERED, endpoint->fID, endpoint->IsProducer(), endpoint->fName});
	}
	Send(changes);
	return B_OK;
}

// fRegistered is a plain bool written under fLock, so it is read under the lock too.
bool Roster::IsRegistered(const BMidiEndpoint* endpoint)
{
	std::lock_guard<std::mutex> guard(fLock);
	return endpoint->fRegistered;
}

// Returns a copy under the lock, since Renamed may replace fName at the same time.
std::string Roster::NameOf(const BMidiEndpoint* endpoint)
{
	std::lock_guard<std::mutex> guard(fLock);
	return endpoint->fName;
}

void Roster::Renamed(BMidiEndpoint* endpoint, const char* name)
{
	std::vector<Change> changes;
	{
		std::lock_guard<std::mutex> guard(fLock);
		// A null name becomes the empty string.
		endpoint->fName = name ? name : "";
		if (Listed(endpoint))
			changes.push_back({B_MIDI_CHANGED_NAME, endpoint->fID, endpoint->IsProducer(), endpoint->fName});
	}
	Send(changes);
}

void Roster::PropertiesChanged(BMidiEndpoint* endpoint)
{
	std::vector<Change> changes;
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (Listed(endpoint))
			changes.push_back(
				{B_MIDI_CHANGED_PROPERTIES, endpoint->fID, endpoint->IsProducer(), endpoint->fName});
	}
	Send(changes);
}

// upper_bound finds the first id above *id, so starting from 0 finds id 1. Example: with ids 1, 3
// and 5, where 3 is an unregistered local endpoint, *id = 1 returns endpoint 5 and sets *id to 5.
// An endpoint that fails try_acquire is passed over, as if it were unlisted.
BMidiEndpoint* Roster::Next(int32* id, int kind)
{
	if (!id)
		return nullptr;
	std::lock_guard<std::mutex> guard(fLock);
	for (auto it = fEndpoints.upper_bound(*id); it != fEndpoints.end(); ++it) {
		BMidiEndpoint* endpoint = it->second;
		if (!Listed(endpoint) || (kind == 1 && !endpoint->IsProducer())
			|| (kind == 2 && !endpoint->IsConsumer()))
			continue;
		if (!try_acquire(endpoint))
			continue;
		*id = it->first;
		return endpoint;
	}
	return nullptr;
}

// Unlike Next, this does not require Listed: any valid entry reached through Register, Connect or
// AddRemote is found.
BMidiEndpoint* Roster::Find(int32 id, bool localOnly)
{
	std::lock_guard<std::mutex> guard(fLock);
	auto it = fEndpoints.find(id);
	if (it == fEndpoints.end() || !it->second->fValid || (localOnly && it->second->IsRemote()))
		return nullptr;
	return try_acquire(it->second) ? it->second : nullptr;
}

// A messenger already present is not added again, so each watcher gets one message per change.
void Roster::StartWatching(const BMessenger& messenger)
{
	std::lock_guard<std::mutex> guard(fWatchLock);
	if (std::find(fWatchers.begin(), fWatchers.end(), messenger) == fWatchers.end())
		fWatchers.push_back(messenger);
}

void Roster::StopWatching(const BMessenger& messenger)
{
	std::lock_guard<std::mutex> guard(fWatchLock);
	fWatchers.erase(std::remove(fWatchers.begin(), fWatchers.end(), messenger), fWatchers.end());
}

// The watcher list is copied under fWatchLock and the messages are sent outside it. The delivery
// timeout of 0 means a watcher whose port is full does not hold up the roster. Connection changes
// also carry both ids.
void Roster::Send(const std::vector<Change>& changes)
{
	if (changes.empty())
		return;
	std::vector<BMessenger> watchers;
	{
		std::lock_guard<std::mutex> guard(fWatchLock);
		// Watchers whose looper is gone are dropped as they are found.
		fWatchers.erase(std::remove_if(fWatchers.begin(), fWatchers.end(),
			[](const BMessenger& m) { return !m.IsValid(); }), fWatchers.end());
		watchers = fWatchers;
	}
	for (const Change& change : changes) {
		BMessage message(B_MIDI_EVENT);
		message.AddInt32("op", change.op);
		message.AddInt32("id", change.id);
		message.AddString("kind", change.producer ? "producer" : "consumer");
		message.AddString("name", change.name.c_str());
		if (change.op == B_MIDI_CONNECTED || change.op == B_MIDI_DISCONNECTED) {
			message.AddInt32("producer", change.producerId);
			message.AddInt32("consumer", change.consumerId);
		}
		for (const BMessenger& watcher : watchers)
			watcher.SendMessage(&message, static_cast<BHandler*>(nullptr), 0);
	}
}

// The constructors already assigned the id through Add. Enter makes the port findable, and remote
// endpoints are listed without registration. Withdraw later gives up the roster's reference.
BMidiEndpoint* Roster::AddRemote(const std::string& name, bool producer)
{
	BMidiEndpoint* endpoint;
	if (producer)
		endpoint = new RemoteProducer(name.c_str());
	else
		endpoint = new RemoteConsumer(name.c_str());
	{
		std::lock_guard<std::mutex> guard(fLock);
		Enter(endpoint);
	}
	Send({{B_MIDI_REGISTERED, endpoint->fID, producer, name}});
	return endpoint;
}

// The fValid check makes a second Withdraw of the same port do nothing. Remote ports are always
// listed, so an unregistered notice is always sent.
void Roster::Withdraw(BMidiEndpoint* remote)
{
	std::vector<Change> changes;
	std::vector<Hook> hooks;
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (!remote->fValid)
			return;
		DropConnections(remote, changes, hooks);
		changes.push_back({B_MIDI_UNREGISTERED, remote->fID, remote->IsProducer(), remote->fName});
		remote->fValid = false;
		fEndpoints.erase(remote->fID);
	}
	RunHooks(hooks);
	Send(changes);
	// The roster's own reference; holders of others keep a dead object.
	remote->Release();
}

}  // namespace midi_private

using midi_private::Roster;

// BMidiEndpoint

BMidiEndpoint::BMidiEndpoint(const char* name, bool producer, bool local)
	: fName(name ? name : ""), fIsProducer(producer), fIsLocal(local)
{
	// Uses Instance rather than Get: endpoints created by the bridge while Get's call_once is
	// still running would otherwise re-enter it.
	Roster::Instance()->Add(this);
}

BMidiEndpoint::~BMidiEndpoint() {}

const char* BMidiEndpoint::Name() const
{
	return fName.c_str();
}

void BMidiEndpoint::SetName(const char* name)
{
	// The new name is stored by the roster under fLock, which NameOf also takes.
	Roster::Get()->Renamed(this, name);
}

bool BMidiEndpoint::IsValid() const
{
	return fValid.load();
}

// Increments with no check, unlike try_acquire.
status_t BMidiEndpoint::Acquire()
{
	fRefCount.fetch_add(1);
	return B_OK;
}

// fetch_sub returns the count before the decrement. A count that was already 0 or less means more
// releases than acquires, so it is restored and B_ERROR is returned. Example: a count of 1 gives
// before == 1, and this call runs Destroy.
status_t BMidiEndpoint::Release()
{
	int32 before = fRefCount.fetch_sub(1);
	if (before <= 0) {
		fRefCount.fetch_add(1);
		return B_ERROR;
	}
	if (before == 1)
		Roster::Get()->Destroy(this);
	return B_OK;
}

status_t BMidiEndpoint::Register()
{
	return Roster::Get()->Register(this);
}

status_t BMidiEndpoint::Unregister()
{
	return Roster::Get()->Unregister(this);
}

bool BMidiEndpoint::IsRegistered() const
{
	return Roster::Get()->IsRegistered(this);
}

status_t BMidiEndpoint::SetProperties(const BMessage* properties)
{
	if (!properties)
		return B_BAD_VALUE;
	{
		// One static mutex for all endpoints serializes writers of fProperties.
		static std::mutex lock;
		std::lock_guard<std::mutex> guard(lock);
		fProperties = *properties;
	}
	Roster::Get()->PropertiesChanged(this);
	return B_OK;
}

status_t BMidiEndpoint::GetProperties(BMessage* properties) const
{
	if (!properties)
		return B_BAD_VALUE;
	*properties = fProperties;
	return B_OK;
}

// BMidiProducer

BMidiProducer::BMidiProducer(const char* name, bool local) : BMidiEndpoint(name, true, local) {}

BMidiProducer::~BMidiProducer() {}

status_t BMidiProducer::Connect(BMidiConsumer* consumer)
{
	return Roster::Get()->Connect(this, consumer);
}

status_t BMidiProducer::Disconnect(BMidiConsumer* consumer)
{
	return Roster::Get()->Disconnect(this, consumer);
}

bool BMidiProducer::IsConnected(BMidiConsumer* consumer) const
{
	return Roster::Get()->IsConnected(this, consumer);
}

BList* BMidiProducer::Connections() const
{
	return Roster::Get()->Connections(this);
}

// BMidiConsumer

BMidiConsumer::BMidiConsumer(const char* name, bool local) : BMidiEndpoint(name, false, local) {}

BMidiConsumer::~BMidiConsumer() {}

// BMidiRoster

BMidiEndpoint* BMidiRoster::NextEndpoint(int32* id)
{
	return Roster::Get()->Next(id, 0);
}

BMidiProducer* BMidiRoster::NextProducer(int32* id)
{
	return static_cast<BMidiProducer*>(Roster::Get()->Next(id, 1));
}

BMidiConsumer* BMidiRoster::NextConsumer(int32* id)
{
	return static_cast<BMidiConsumer*>(Roster::Get()->Next(id, 2));
}

BMidiEndpoint* BMidiRoster::FindEndpoint(int32 id, bool localOnly)
{
	return Roster::Get()->Find(id, localOnly);
}

BMidiProducer* BMidiRoster::FindProducer(int32 id, bool localOnly)
{
	// When the kind does not match, the reference Find took is given back before returning null.
	BMidiEndpoint* endpoint = FindEndpoint(id, localOnly);
	if (endpoint && !endpoint->IsProducer()) {
		endpoint->Release();
		return nullptr;
	}
	return static_cast<BMidiProducer*>(endpoint);
}

BMidiConsumer* BMidiRoster::FindConsumer(int32 id, bool localOnly)
{
	BMidiEndpoint* endpoint = FindEndpoint(id, localOnly);
	if (endpoint && !endpoint->IsConsumer()) {
		endpoint->Release();
		return nullptr;
	}
	return static_cast<BMidiConsumer*>(endpoint);
}

void BMidiRoster::StartWatching(const BMessenger* messenger)
{
	if (messenger)
		Roster::Get()->StartWatching(*messenger);
}

void BMidiRoster::StopWatching(const BMessenger* messenger)
{
	if (messenger)
		Roster::Get()->StopWatching(*messenger);
}

status_t BMidiRoster::Register(BMidiEndpoint* endpoint)
{
	return endpoint ? endpoint->Register() : B_BAD_VALUE;
}

status_t BMidiRoster::Unregister(BMidiEndpoint* endpoint)
{
	return endpoint ? endpoint->Unregister() : B_BAD_VALUE;
}

bool BMidiRoster::SystemMidiAvailable()
{
	// The bridge may exist after system MIDI has stopped, so Alive is asked as well.
	midi_private::Bridge* bridge = Roster::Get()->GetBridge();
	return bridge && bridge->Alive();
}

std::string BMidiRoster::SystemMidiStatus()
{
	midi_private::Bridge* bridge = Roster::Get()->GetBridge();
	// Without a bridge, the reason recorded when it failed to open is returned.
	return bridge ? bridge->Status() : midi_private::Bridge::UnavailableReason();
}

std::vector<std::string> BMidiRoster::SystemConnections(BMidiEndpoint* endpoint)
{
	midi_private::Bridge* bridge = Roster::Get()->GetBridge();
	if (!bridge || !endpoint)
		return {};
	return bridge->Connections(endpoint);
}

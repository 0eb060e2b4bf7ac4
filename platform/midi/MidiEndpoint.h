// MIDI kit: an endpoint of the process-wide roster, a producer that sends
// MIDI events or a consumer that receives them. Endpoints are reference
// counted: whoever gets one from the roster or creates one owns a
// reference and gives it back with Release(); the last Release() deletes
// the object. A local endpoint is one this process made; a remote one
// stands for a port of another program on system MIDI.
#pragma once

#include <Message.h>
#include <MidiDefs.h>

#include <atomic>
#include <string>

class BMidiRoster;

class BMidiEndpoint;

namespace midi_private {
class Roster;
class Bridge;
class ConsumerQueue;
bool try_acquire(BMidiEndpoint* endpoint);
}

class BMidiEndpoint {
public:
	const char* Name() const;
	void SetName(const char* name);
	int32 ID() const { return fID; }

	bool IsProducer() const { return fIsProducer; }
	bool IsConsumer() const { return !fIsProducer; }
	bool IsRemote() const { return !fIsLocal; }
	bool IsLocal() const { return fIsLocal; }
	bool IsPersistent() const { return false; }
	// False once the roster has withdrawn the endpoint (a remote port
	// that went away); such an endpoint can no longer be connected.
	bool IsValid() const;

	status_t Acquire();
	status_t Release();

	// Makes a local endpoint visible in the roster (and on system MIDI)
	// or hides it again.
	status_t Register();
	status_t Unregister();
	bool IsRegistered() const;

	status_t SetProperties(const BMessage* properties);
	status_t GetProperties(BMessage* properties) const;

protected:
	BMidiEndpoint(const char* name, bool producer, bool local);
	virtual ~BMidiEndpoint();

private:
	friend class BMidiRoster;
	friend class midi_private::Roster;
	friend class midi_private::Bridge;
	friend class midi_private::ConsumerQueue;
	friend bool midi_private::try_acquire(BMidiEndpoint* endpoint);
	BMidiEndpoint(const BMidiEndpoint&) = delete;
	BMidiEndpoint& operator=(const BMidiEndpoint&) = delete;

	std::string fName;
	int32 fID = 0;
	const bool fIsProducer;
	const bool fIsLocal;
	std::atomic<int32> fRefCount{1};
	std::atomic<bool> fValid{true};
	bool fRegistered = false;
	BMessage fProperties;
};

// MIDI kit: producers. Connect() joins a producer to a consumer; a local
// producer's Spray calls send one message to every connected consumer at
// once (the time is passed along for the consumer to act on), and to
// system MIDI when it is registered or connected to a remote consumer.
// Data bytes are sent with their top bit cleared.
#pragma once

#include <MidiConsumer.h>
#include <MidiEndpoint.h>

#include <List.h>

#include <mutex>
#include <vector>

namespace midi_private {
class EventRing;
}

class BMidiProducer : public BMidiEndpoint {
public:
	status_t Connect(BMidiConsumer* consumer);
	status_t Disconnect(BMidiConsumer* consumer);
	bool IsConnected(BMidiConsumer* consumer) const;
	// The connected consumers, each acquired: the caller releases them and
	// deletes the list.
	BList* Connections() const;

protected:
	BMidiProducer(const char* name, bool local);
	virtual ~BMidiProducer();

private:
	friend class midi_private::Roster;
	friend class midi_private::Bridge;
};

class BMidiLocalProducer : public BMidiProducer {
public:
	explicit BMidiLocalProducer(const char* name = nullptr);

	// Called when a consumer was connected to or disconnected from this
	// producer (also when the roster withdraws a connected consumer).
	virtual void Connected(BMidiConsumer* consumer);
	virtual void Disconnected(BMidiConsumer* consumer);

	// Sends bytes as they are: one or more whole messages.
	void SprayData(void* data, size_t length, bool atomic = false, bigtime_t time = 0) const;
	void SprayNoteOff(uchar channel, uchar note, uchar velocity, bigtime_t time = 0) const;
	void SprayNoteOn(uchar channel, uchar note, uchar velocity, bigtime_t time = 0) const;
	void SprayKeyPressure(uchar channel, uchar note, uchar pressure, bigtime_t time = 0) const;
	void SprayControlChange(uchar channel, uchar controlNumber, uchar controlValue,
		bigtime_t time = 0) const;
	void SprayProgramChange(uchar channel, uchar programNumber, bigtime_t time = 0) const;
	void SprayChannelPressure(uchar channel, uchar pressure, bigtime_t time = 0) const;
	void SprayPitchBend(uchar channel, uchar lsb, uchar msb, bigtime_t time = 0) const;
	// data is the body; the F0 and F7 framing is added.
	void SpraySystemExclusive(void* data, size_t length, bigtime_t time = 0) const;
	void SpraySystemCommon(uchar status, uchar data1, uchar data2, bigtime_t time = 0) const;
	void SpraySystemRealTime(uchar status, bigtime_t time = 0) const;

	// Messages dropped because a consumer's queue in this process was
	// full, system MIDI stopped taking them, or (to system MIDI) they were
	// longer than B_MIDI_SYSTEM_SYSEX_LIMIT allows. A full queue to system
	// MIDI makes the sender wait instead.
	int64 CountDropped() const { return fDropped.load(); }

protected:
	virtual ~BMidiLocalProducer();

private:
	friend class midi_private::Roster;
	friend class midi_private::Bridge;

	void Send(const uint8* prefix, size_t prefixLength, const uint8* body, size_t bodyLength,
		const uint8* suffix, size_t suffixLength, bigtime_t time) const;
	// Waits until a message of `length` bytes fits the system ring; false
	// when system MIDI stopped taking messages.
	bool AwaitSystemRoom(size_t length) const;

	// Guards the targets and the system ring while a message goes out.
	mutable std::mutex fSprayLock;
	std::vector<BMidiLocalConsumer*> fTargets;
	midi_private::EventRing* fSystemRing = nullptr;
	mutable std::atomic<int64> fDropped{0};
};

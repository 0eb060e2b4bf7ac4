// MIDI kit: consumers. A local consumer runs a thread of its own that
// takes what producers send it, in order, and calls its handlers there:
// Data() with the bytes of each message, which by default parses them and
// calls the handler of the message kind. System-exclusive data reaches
// SystemExclusive() as the body only, without F0 and F7. A handler may
// take its time: what arrives meanwhile waits in the consumer's queue
// (bounded; MessagesLost() hears of what it could not take).
#pragma once

#include <MidiEndpoint.h>

#include <OS.h>

namespace midi_private {
class ConsumerQueue;
}

class BMidiConsumer : public BMidiEndpoint {
public:
	bigtime_t Latency() const { return fLatency.load(); }

protected:
	BMidiConsumer(const char* name, bool local);
	virtual ~BMidiConsumer();

	std::atomic<bigtime_t> fLatency{0};

private:
	friend class midi_private::Roster;
	friend class midi_private::Bridge;
};

class BMidiLocalConsumer : public BMidiConsumer {
public:
	explicit BMidiLocalConsumer(const char* name = nullptr);

	void SetLatency(bigtime_t latency);
	// The id of the producer whose message is being handled, on the
	// consumer's thread; 0 for messages from system MIDI.
	int32 GetProducerID() const;
	thread_id Thread() const;

	virtual void Data(uchar* data, size_t length, bool atomic, bigtime_t time);
	virtual void NoteOff(uchar channel, uchar note, uchar velocity, bigtime_t time);
	virtual void NoteOn(uchar channel, uchar note, uchar velocity, bigtime_t time);
	virtual void KeyPressure(uchar channel, uchar note, uchar pressure, bigtime_t time);
	virtual void ControlChange(uchar channel, uchar controlNumber, uchar controlValue,
		bigtime_t time);
	virtual void ProgramChange(uchar channel, uchar programNumber, bigtime_t time);
	virtual void ChannelPressure(uchar channel, uchar pressure, bigtime_t time);
	virtual void PitchBend(uchar channel, uchar lsb, uchar msb, bigtime_t time);
	virtual void SystemExclusive(void* data, size_t length, bigtime_t time);
	virtual void SystemCommon(uchar status, uchar data1, uchar data2, bigtime_t time);
	virtual void SystemRealTime(uchar status, bigtime_t time);
	// Messages that were meant for this consumer but never reached its
	// handlers, for the reason `why` (B_MIDI_LOST_*); called on the
	// consumer's thread, soon after the loss. Does nothing by default.
	virtual void MessagesLost(int32 count, int32 why);

protected:
	virtual ~BMidiLocalConsumer();

private:
	friend class midi_private::Roster;
	friend class midi_private::Bridge;
	friend class BMidiLocalProducer;

	midi_private::ConsumerQueue* fQueue;
};

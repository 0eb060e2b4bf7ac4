// Local producers: every spray call builds the message bytes on the stack
// and hands them to each connected local consumer's queue and, when the
// producer has a port on system MIDI, to the bridge's ring.

#include "MidiPrivate.h"

namespace {

// Clears the top bit so that a value of 128 or more cannot pass for a status byte: 0x85 becomes
// 0x05, and 0xFF becomes 0x7F.
uint8 data_byte(uchar value)
{
	return uint8(value & 0x7F);
}

}  // namespace

BMidiLocalProducer::BMidiLocalProducer(const char* name) : BMidiProducer(name, true) {}

BMidiLocalProducer::~BMidiLocalProducer() {}

void BMidiLocalProducer::Connected(BMidiConsumer*) {}

void BMidiLocalProducer::Disconnected(BMidiConsumer*) {}

// Every spray call ends here with the message split into up to three pieces, which the queues and
// the ring take without first copying them together. Holding fSprayLock for the whole send keeps
// fTargets and fSystemRing fixed while the message goes out, including any wait for system room. A
// failed Put counts one drop per consumer, so a message lost at three consumers adds three.
void BMidiLocalProducer::Send(const uint8* prefix, size_t prefixLength, const uint8* body,
	size_t bodyLength, const uint8* suffix, size_t suffixLength, bigtime_t time) const
{
	size_t length = prefixLength + bodyLength + suffixLength;
	std::lock_guard<std::mutex> guard(fSprayLock);
	for (BMidiLocalConsumer* target : fTargets)
		if (!target->fQueue->Put(ID(), time, prefix, prefixLength, body, bodyLength, suffix, suffixLength))
			fDropped.fetch_add(1, std::memory_order_relaxed);
	// The system ring gets 0 as its flags rather than the producer id. The length test leaves two
	// bytes above B_MIDI_SYSTEM_SYSEX_LIMIT for the F0 and F7 framing around a body at the limit.
	// If the first Write fails, it is tried once more, and only after AwaitSystemRoom reports
	// room.
	if (fSystemRing) {
		bool sent = length <= B_MIDI_SYSTEM_SYSEX_LIMIT + 2
			&& (fSystemRing->Write(time, 0, prefix, prefixLength, body, bodyLength, suffix, suffixLength)
				|| (AwaitSystemRoom(length)
					&& fSystemRing->Write(time, 0, prefix, prefixLength, body, bodyLength, suffix, suffixLength)));
		if (!sent)
			fDropped.fetch_add(1, std::memory_order_relaxed);
	}
}

bool BMidiLocalProducer::AwaitSystemRoom(size_t length) const
{
	// The bridge's real-time thread empties the ring every cycle; this
	// thread is not that one, so it waits for room rather than drop the
	// message. Only a server that is gone, or a ring that does not move
	// for a long time, ends the wait without it.
	constexpr bigtime_t kStalled = 2000000;
	// Progress is judged by the ring's consumed count, so the kStalled limit (microseconds, so two
	// seconds) starts again each time the real-time thread takes anything, however slowly.
	uint64 consumed = fSystemRing->Consumed();
	bigtime_t moved = system_time();
	while (!fSystemRing->Fits(length)) {
		midi_private::Bridge* bridge = midi_private::Roster::Instance()->GetBridge();
		if (!bridge || !bridge->Alive())
			return false;
		// Each pass waits at most the given 20000 before the bridge and the progress are checked
		// again.
		fSystemRing->AwaitRoom(length, 20000);
		bigtime_t now = system_time();
		if (fSystemRing->Consumed() != consumed) {
			consumed = fSystemRing->Consumed();
			moved = now;
		} else if (now - moved > kStalled) {
			return false;
		}
	}
	return true;
}

// The atomic flag is ignored. Null data or a zero length sends nothing, and the bytes go out
// unchecked, so they must already be whole messages.
void BMidiLocalProducer::SprayData(void* data, size_t length, bool, bigtime_t time) const
{
	if (!data || length == 0)
		return;
	Send(static_cast<const uint8*>(data), length, nullptr, 0, nullptr, 0, time);
}

// Both macros read the enclosing method's channel and time parameters. The channel keeps only its
// low four bits, so channel 17 becomes 1 and a note on goes out with status 0x91.
#define SPRAY3(status, a, b)                                                                  \
	do {                                                                                      \
		uint8 bytes[3] = {uint8((status) | (channel & 0x0F)), data_byte(a), data_byte(b)};   \
		Send(bytes, 3, nullptr, 0, nullptr, 0, time);                                         \
	} while (0)
#define SPRAY2(status, a)                                                                     \
	do {                                                                                      \
		uint8 bytes[2] = {uint8((status) | (channel & 0x0F)), data_byte(a)};                  \
		Send(bytes, 2, nullptr, 0, nullptr, 0, time);                                         \
	} while (0)

void BMidiLocalProducer::SprayNoteOff(uchar channel, uchar note, uchar velocity, bigtime_t time) const
{
	SPRAY3(0x80, note, velocity);
}

void BMidiLocalProducer::SprayNoteOn(uchar channel, uchar note, uchar velocity, bigtime_t time) const
{
	SPRAY3(0x90, note, velocity);
}

void BMidiLocalProducer::SprayKeyPressure(uchar channel, uchar note, uchar pressure, bigtime_t time) const
{
	SPRAY3(0xA0, note, pressure);
}

void BMidiLocalProducer::SprayControlChange(uchar channel, uchar controlNumber, uchar controlValue,
	bigtime_t time) const
{
	SPRAY3(0xB0, controlNumber, controlValue);
}

void BMidiLocalProducer::SprayProgramChange(uchar channel, uchar programNumber, bigtime_t time) const
{
	SPRAY2(0xC0, programNumber);
}

void BMidiLocalProducer::SprayChannelPressure(uchar channel, uchar pressure, bigtime_t time) const
{
	SPRAY2(0xD0, pressure);
}

void BMidiLocalProducer::SprayPitchBend(uchar channel, uchar lsb, uchar msb, bigtime_t time) const
{
	SPRAY3(0xE0, lsb, msb);
}

// The static start and end bytes give Send lasting addresses for the framing. Null data with a
// zero length is allowed and sends just F0 F7.
void BMidiLocalProducer::SpraySystemExclusive(void* data, size_t length, bigtime_t time) const
{
	static const uint8 start = 0xF0, end = 0xF7;
	if (!data && length > 0)
		return;
	Send(&start, 1, static_cast<const uint8*>(data), length, &end, 1, time);
}

// Only the system common range 0xF1 to 0xF7 is accepted. message_length decides how many of the
// three prepared bytes go out, so data bytes the status does not use are not sent.
void BMidiLocalProducer::SpraySystemCommon(uchar status, uchar data1, uchar data2, bigtime_t time) const
{
	if (status < 0xF1 || status > 0xF7)
		return;
	uint8 bytes[3] = {uint8(status), data_byte(data1), data_byte(data2)};
	Send(bytes, midi_private::message_length(status), nullptr, 0, nullptr, 0, time);
}

// Any status from 0xF8 to 0xFF goes out as a single byte; lower values send nothing.
void BMidiLocalProducer::SpraySystemRealTime(uchar status, bigtime_t time) const
{
	if (status < 0xF8)
		return;
	uint8 byte = uint8(status);
	Send(&byte, 1, nullptr, 0, nullptr, 0, time);
}

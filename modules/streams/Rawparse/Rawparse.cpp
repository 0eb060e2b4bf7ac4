// Rawparse: parses raw MIDI bytes arriving in 'DATA' items into 'MIDI'
// packets and 'MSYX' messages, each handed out with a time item by the
// source port. The parser keeps its state between items, so a message may
// be split anywhere.

#include <Packet.h>
#include <QueuedOutput.h>

#include <Autolock.h>
#include <OS.h>

#include <atomic>
#include <cstring>

namespace {

constexpr int kQueueLimit = 128;
constexpr int kSysexLimit = 260;

struct StreamParams {
	StreamQueue queue{"file input marshal", kQueueLimit, kPacketBytes, this};
	std::atomic<bool> closed{false};

	// Parser state, touched only by input calls (serialised by the queue).
	uint8 runningStatus = 0;
	MIDISeq event{0, 0, 0, 0};
	int dataPosition = 0;  // 1 = data1, 2 = data2
	int32 needed = 0;
	bool inSysex = false;
	uint8* sysex = nullptr;
	int32 sysexLength = 0;

	// The packet being filled by the current input call.
	uint8* packet = nullptr;
	int events = 0;

	~StreamParams() { free(sysex); }

	void input(const ZItem* items, int count);
	int serve(ZItem*& items, int& count);
	void parseStream(const DataBuf& buf);
	void parseByte(uint8 byte, bool atItemStart);
	void sysexByte(uint8 byte);
	void startSysex();
	void addEvent(const MIDISeq& e);
	void flushPacket();
};

// Data bytes that follow a status byte.
int32 DataBytesFor(uint8 status)
{
	if (status >= 0x80 && status <= 0xBF)
		return 2;
	if (status >= 0xC0 && status <= 0xDF)
		return 1;
	if (status >= 0xE0 && status <= 0xEF)
		return 2;
	switch (status) {
		case 0xF1:
		case 0xF3:
		case 0xF5:
			return 1;
		case 0xF2:
			return 2;
		default:
			return 0;
	}
}

void StreamParams::addEvent(const MIDISeq& e)
{
	if (events == kPacketSlots)
		flushPacket();
	if (!packet)
		packet = static_cast<uint8*>(queue.GetBuffer());
	reinterpret_cast<MIDISeq*>(packet)[events++] = e;
}

// Queues the packet when it holds an event; a packet with none is kept
// for the next one.
void StreamParams::flushPacket()
{
	if (!packet || events == 0)
		return;
	queue.Put(QueuedPayload{Z_MIDI, kPacketBytes, packet});
	packet = nullptr;
	events = 0;
}

void StreamParams::parseStream(const DataBuf& buf)
{
	// A negative count marks a zero-terminated string.
	int32 length = buf.count >= 0 ? std::min<int32>(buf.count, kDataBufSize)
		: int32(strnlen(reinterpret_cast<const char*>(buf.data), kDataBufSize));
	// A status byte ends an unfinished message only where a message starts
	// or at the start of an item; elsewhere it is taken as a data byte.
	// Real-time bytes are messages of their own wherever they come and
	// leave the rest of the parse as if they were not there.
	bool atItemStart = true;
	for (int32 i = 0; i < length; i++) {
		uint8 byte = buf.data[i];
		if (byte >= 0xF8) {
			addEvent(MIDISeq{byte, 0, 0, 0});
			continue;
		}
		parseByte(byte, atItemStart);
		atItemStart = false;
	}
	flushPacket();
	if (packet && events == 0) {
		queue.Recycle(packet);
		packet = nullptr;
	}
}

void StreamParams::parseByte(uint8 byte, bool atItemStart)
{
	if (inSysex) {
		sysexByte(byte);
		return;
	}
	if ((byte & 0x80) && (needed == 0 || atItemStart)) {
		// A new status; an unfinished message is abandoned.
		runningStatus = byte;
		needed = 0;
		if (byte == 0xF0 || byte == 0xF7) {
			startSysex();
			return;
		}
		event = MIDISeq{byte, 0, 0, 0};
		dataPosition = 1;
		needed = DataBytesFor(byte);
		if (needed == 0)
			addEvent(event);
		return;
	}
	if (needed == 0) {
		// Data bytes after a system-exclusive message begin another one.
		if (runningStatus == 0xF0 || runningStatus == 0xF7) {
			startSysex();
			sysexByte(byte);
			return;
		}
		int32 bytes = DataBytesFor(runningStatus);
		if (bytes == 0)
			return;  // no status that takes data: dropped
		event = MIDISeq{runningStatus, 0, 0, 0};
		dataPosition = 1;
		needed = bytes;
	}
	// Within a message every byte is data, whatever its high bit.
	(&event.data1)[dataPosition++ - 1] = byte;
	if (--needed == 0)
		addEvent(event);
}

void StreamParams::startSysex()
{
	// The events ahead of the message leave before it.
	flushPacket();
	if (!sysex)
		sysex = static_cast<uint8*>(malloc(kSysexLimit));
	sysexLength = 0;
	inSysex = true;
	runningStatus = 0xF0;
}

void StreamParams::sysexByte(uint8 byte)
{
	if (byte != 0xF7) {
		if (sysexLength < kSysexLimit)
			sysex[sysexLength++] = byte;
		return;
	}
	// Real-time events that came inside the message leave before it.
	flushPacket();
	// An empty body has no block (an item of size 0 owns nothing).
	uint8* body = nullptr;
	if (sysexLength > 0) {
		body = static_cast<uint8*>(malloc(size_t(sysexLength)));
		memcpy(body, sysex, size_t(sysexLength));
	}
	queue.Put(QueuedPayload{Z_MSYX, sysexLength, body});
	sysexLength = 0;
	inSysex = false;
}

void StreamParams::input(const ZItem* items, int count)
{
	for (int i = 0; i < count; i++)
		if (items[i].type == Z_DATA && items[i].data)
			parseStream(*static_cast<const DataBuf*>(items[i].data));
}

// Each call hands out one entry after a time item.
int StreamParams::serve(ZItem*& items, int& count)
{
	while (!closed && queue.WaitOutput()) {
		if (count == 0) {
			items = new ZItem[6];
			count = 6;
			items[0].type = Z_MTIM;
		}
		// One hold of the lock gives the last items' buffers back and takes
		// the next entry.
		BAutolock guard(queue.Lock());
		QueuedPayload payload;
		if (!queue.Take(&payload))
			continue;
		for (int i = 1; i < count; i++)
			queue.ReleaseItem(items[i]);
		set_zvalue(items[0], int32(system_time() / 1000));
		items[1].type = payload.type;
		items[1].data = payload.data;
		items[1].size = payload.size;
		return 0;
	}
	for (int i = 0; i < count; i++)
		clear_item_plain(items[i]);
	return -1;
}

}  // namespace

VANTREL_QUEUED_OUTPUT_MODULE(StreamParams, "Stream to MIDI", "Flovantrel/Rawparse", "MIDI Output",
	"Data Input")

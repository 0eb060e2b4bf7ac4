// Rawencode: turns each 'MIDI' packet and each 'MSYX' message reaching its
// input into one 'DATA' item of raw MIDI bytes. Channel messages always
// carry their status byte, real-time bytes are kept, system common
// messages are dropped, and a system-exclusive message is framed by 0xF0
// and 0xF7. The source port hands out up to 32 chunks per call.

#include <Packet.h>
#include <QueuedOutput.h>

#include <atomic>
#include <cstring>

namespace {

constexpr int kQueueLimit = 128;
// The body of a system-exclusive message and its two framing bytes fit
// in one chunk.
constexpr int32 kLargestSysex = kDataBufSize - 2;

struct streamer_Params {
	static constexpr int kOutputItems = 32;

	std::atomic<bool> closed{false};
	StreamQueue queue{"permit input", kQueueLimit, int32(sizeof(DataBuf)), this};

	DataBuf* getDataBuf() { return static_cast<DataBuf*>(queue.GetBuffer()); }
	void queueData(DataBuf* buf) { queue.Put(QueuedPayload{Z_DATA, int32(sizeof(DataBuf)), buf}); }

	void input(const ZItem* items, int count);
	void encodePacket(const ZItem& item);
	void encodeSysex(const ZItem& item);
};

void streamer_Params::input(const ZItem* items, int count)
{
	for (int i = 0; i < count; i++) {
		if (items[i].type == Z_MIDI)
			encodePacket(items[i]);
		else if (items[i].type == Z_MSYX)
			encodeSysex(items[i]);
	}
}

void streamer_Params::encodePacket(const ZItem& item)
{
	DataBuf* buf = getDataBuf();
	int32 n = 0;
	// 32 events of at most three bytes each fit in the 256 bytes.
	for (const MIDISeq& event : PacketEvents(item.data)) {
		switch (event_class(event.status)) {
			case kClassProgram:
			case kClassChannelPressure:
				buf->data[n++] = event.status;
				buf->data[n++] = event.data1;
				break;
			case kClassSystem:
				if (event.status & 0x08)
					buf->data[n++] = event.status;
				break;
			default:
				buf->data[n++] = event.status;
				buf->data[n++] = event.data1;
				buf->data[n++] = event.data2;
				break;
		}
	}
	buf->count = n;
	queueData(buf);
}

void streamer_Params::encodeSysex(const ZItem& item)
{
	int32 length = item.size;
	if (length < 0 || length > kLargestSysex || (length > 0 && !item.data))
		return;
	DataBuf* buf = getDataBuf();
	buf->data[0] = 0xF0;
	if (length > 0)
		memcpy(buf->data + 1, item.data, size_t(length));
	buf->data[length + 1] = 0xF7;
	buf->count = length + 2;
	queueData(buf);
}

}  // namespace

VANTREL_QUEUED_OUTPUT_MODULE(streamer_Params, "MIDI to Data Stream", "Tonvantrel/Rawencode", "Output",
	"Input")

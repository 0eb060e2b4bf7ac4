// Itemwatch: shows the raw structure of a stream. For every item list that
// passes its input it writes one line per non-empty item (type code, size,
// data word) and a separator line, handed out as 'LINE' items by the
// source port. The input passes on unchanged.

#include <QueuedOutput.h>

#include <atomic>
#include <climits>
#include <cstdio>

namespace {

constexpr int32 kLineSize = 80;
// Every source port is pulled by its own host thread, so the queue drains
// as fast as lines come; it has no bound of its own.
constexpr int kQueueLimit = INT_MAX;

struct streamer_Params {
	static constexpr int kOutputItems = 11;

	std::atomic<bool> closed{false};
	StreamQueue queue{"permit input", kQueueLimit, kLineSize, this};

	char* getLineBuf() { return static_cast<char*>(queue.GetBuffer()); }
	void queueText(char* line) { queue.Put(QueuedPayload{Z_LINE, kLineSize, line}); }
	void input(const ZItem* items, int count);
};

void streamer_Params::input(const ZItem* items, int count)
{
	for (int i = 0; i < count; i++) {
		const ZItem& item = items[i];
		if (item.type == 0)
			continue;
		char code[4] = {char(item.type >> 24), char(item.type >> 16), char(item.type >> 8),
			char(item.type)};
		char* line = getLineBuf();
		snprintf(line, kLineSize, "%.4s %6d [%p]\n", code, int(item.size), item.data);
		queueText(line);
	}
	char* separator = getLineBuf();
	snprintf(separator, kLineSize, "------------------------\n");
	queueText(separator);
}

}  // namespace

VANTREL_QUEUED_OUTPUT_MODULE(streamer_Params, "Vantrel Packet Monitor", nullptr, "Output", "Input")

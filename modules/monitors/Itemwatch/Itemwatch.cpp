// Itemwatch: shows the raw structure of a stream. For every item list that
// passes its input it writes one line per non-empty item (type code, size,
// data word) and a separator line, handed out as 'LINE' items by the
// source port. The input passes on unchanged.

#include <StreamQueue.h>
#include <ZModule.h>

#include <Autolock.h>

#include <atomic>
#include <climits>
#include <cstdio>

namespace {

const char* defaultlabel = "Streamer";
ZMessage strmsetupmsg("Vantrel Packet Monitor");

constexpr int32 kLineSize = 80;
constexpr int kOutputItems = 11;
// Every source port is pulled by its own host thread, so the queue drains
// as fast as lines come; it has no bound of its own.
constexpr int kQueueLimit = INT_MAX;

struct streamer_Params {
	std::atomic<bool> closed{false};
	const char* label = defaultlabel;
	StreamQueue queue{"permit input", kQueueLimit, kLineSize, this};

	char* getLineBuf() { return static_cast<char*>(queue.GetBuffer()); }
	void queueText(char* line) { queue.Put(QueuedPayload{Z_LINE, kLineSize, line}); }
};

}  // namespace

ZPORT ProcessOutput(void* elem, ZItem*& items, int& count);
ZPORT ProcessInput(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&strmsetupmsg, Z_DSRC, "Output", ProcessOutput);
	add_port(&strmsetupmsg, Z_FLT1, "Input", ProcessInput);
	return &strmsetupmsg;
}

ZEXPORT void* OpenElem()
{
	return new streamer_Params;
}

ZEXPORT void CloseElem(void* elem)
{
	if (!elem)
		return;
	streamer_Params* params = static_cast<streamer_Params*>(elem);
	params->closed = true;
	params->queue.Close();
}

ZEXPORT void TerminateElem(void* elem)
{
	delete static_cast<streamer_Params*>(elem);
}

ZEXPORT void ShutDown() {}

ZPORT ProcessInput(void* elem, ZItem*& items, int& count)
{
	streamer_Params* params = static_cast<streamer_Params*>(elem);
	if (params->closed || !params->queue.EnterInput())
		return -1;
	{
		BAutolock guard(params->queue.Lock());
		for (int i = 0; i < count; i++) {
			const ZItem& item = items[i];
			if (item.type == 0)
				continue;
			char code[4] = {char(item.type >> 24), char(item.type >> 16), char(item.type >> 8),
				char(item.type)};
			char* line = params->getLineBuf();
			snprintf(line, kLineSize, "%.4s %6d [%p]\n", code, int(item.size), item.data);
			params->queueText(line);
		}
		char* separator = params->getLineBuf();
		snprintf(separator, kLineSize, "------------------------\n");
		params->queueText(separator);
	}
	params->queue.LeaveInput();
	return 0;
}

ZPORT ProcessOutput(void* elem, ZItem*& items, int& count)
{
	streamer_Params* params = static_cast<streamer_Params*>(elem);
	return params->queue.ServeBatch(params->closed, items, count, kOutputItems);
}

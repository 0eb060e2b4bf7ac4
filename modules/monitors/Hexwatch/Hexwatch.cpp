// Hexwatch: prints the bytes of every system-exclusive message passing its
// input as a hexadecimal dump, ten bytes per line, and hands each dump out
// as one 'TEXT' item. The input passes on unchanged.

#include <QueuedOutput.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

const char* defaultlabel = "Streamer";

constexpr int kQueueLimit = 128;
// Dumps are sized to their text; no size matches a pool buffer, so every
// payload is freed once handed out.
constexpr int32 kNoPool = -1;

struct streamer_Params {
	static constexpr int kOutputItems = 32;

	std::atomic<bool> closed{false};
	const char* label = defaultlabel;
	StreamQueue queue{"permit input", kQueueLimit, kNoPool, this};

	void input(const ZItem* items, int count);
};

// "[ 43 10 4c]\n": each byte as a space and two hex digits, a line break
// after every tenth byte but the last; nothing closes an empty dump.
char* Dump(const uint8* bytes, int32 n)
{
	size_t room = size_t(n / 10 + 3 * n + 4);
	char* text = static_cast<char*>(malloc(room));
	char* at = text;
	*at++ = '[';
	for (int32 i = 0; i < n; i++) {
		static const char kHex[] = "0123456789abcdef";
		*at++ = ' ';
		*at++ = kHex[bytes[i] >> 4];
		*at++ = kHex[bytes[i] & 0xF];
		if (i == n - 1) {
			*at++ = ']';
			*at++ = '\n';
		} else if ((i + 1) % 10 == 0) {
			*at++ = '\n';
		}
	}
	*at = 0;
	return text;
}

void streamer_Params::input(const ZItem* items, int count)
{
	for (int i = 0; i < count; i++) {
		const ZItem& item = items[i];
		if (item.type != Z_MSYX)
			continue;
		int32 n = item.data && item.size > 0 ? item.size : 0;
		char* text = Dump(static_cast<const uint8*>(item.data), n);
		// Put frees the dump when it cannot be queued.
		queue.Put(QueuedPayload{Z_TEXT, int32(strlen(text) + 1), text});
	}
}

}  // namespace

VANTREL_QUEUED_OUTPUT_MODULE(streamer_Params, "Vantrel Packet Monitor", "Tonvantrel/Hexwatch", "Output",
	"Input")

ZEXPORT void LabelElem(void* elem, const char* label)
{
	if (elem)
		static_cast<streamer_Params*>(elem)->label = label;
}

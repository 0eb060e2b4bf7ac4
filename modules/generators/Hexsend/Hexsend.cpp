// Hexsend: finds system-exclusive messages written in square brackets in
// the text passing its input ('LINE', 'TEXT' and 'DATA' items) and sends
// each finished body as one 'MSYX' item on "Output". The input items pass
// on unchanged.
//
// Syntax: "[" opens a message, numbers are hexadecimal until an "N"
// switches the rest of the message to decimal ("X" switches back), "!"
// starts a checksummed part whose seven-bit checksum is appended at "]".
// Text outside brackets is comment. The parser state, including a number
// still being read, carries over from one item and one call to the next,
// so a message or a number may be split anywhere.
//
// The text comes from files and other elements, so it is not trusted: a
// body longer than kMaxBody bytes is dropped whole, numbers above 255 are
// dropped without losing the "]" or "!" that ends them, and a data stream
// that ends inside a message drops that message.

#include <OutputHandshake.h>
#include <Packet.h>
#include <ZModule.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

const char* defaultlabel = "Hexsend";
ZMessage strmsetupmsg("System Exclusive Generator");

// The longest body sent. Real bodies, bulk dumps included, stay far below.
constexpr size_t kMaxBody = 65536;
// Any value above 255 is out of range; larger ones are not tracked.
constexpr long kOutOfRange = 256;

enum CharType { kSeparator, kOpen, kClose, kCheckMark, kOther };

enum ParseState : int32 {
	kOutside = 0,
	kInside = 1,
	kChecksummed = 3,
};

}  // namespace

class MidiParams {
public:
	MidiParams() { body.reserve(20); }
	~MidiParams() { free(pending); }

	// Parses the text; a negative length means it ends at its zero byte.
	// False only when a hand-over failed because the element was closed.
	bool procText(const char* text, long length);
	// A data stream ended: a message still open is dropped.
	void endOfStream();

	int32 parseState = kOutside;
	bool hexadecimal = false;
	bool digitsSeen = false;
	int32 checksum = 0;
	// The value of the number being read, kept across texts.
	long value = 0;
	// Set once the body passed kMaxBody: the message is dropped at "]".
	bool overlong = false;
	std::vector<uint8> body;
	uint8* pending = nullptr;
	int32 pendingSize = 0;
	std::atomic<bool> closed{false};
	const char* label = defaultlabel;
	OutputHandshake handshake;
	// Input calls may come from several cords at once; the parser state
	// is one element's and is walked by one call at a time.
	std::mutex inputLock;

private:
	static CharType getType(char c);
	// Handles one character inside a message; false when a hand-over
	// failed.
	bool getNumber(char c);
	void addSXByte(int byte);
	void buildCheck(int byte);
	bool sendSX();
};

CharType MidiParams::getType(char c)
{
	if (isspace(static_cast<unsigned char>(c)))
		return kSeparator;
	switch (c) {
		case '[': return kOpen;
		case ']': return kClose;
		case '!': return kCheckMark;
	}
	return kOther;
}

void MidiParams::addSXByte(int byte)
{
	if (overlong)
		return;
	if (body.size() >= kMaxBody) {
		overlong = true;
		body.clear();
		body.shrink_to_fit();
		return;
	}
	body.push_back(uint8(byte));
}

void MidiParams::buildCheck(int byte)
{
	checksum = (checksum - byte) & 0x7F;
}

bool MidiParams::getNumber(char c)
{
	int digit = -1;
	if (c >= '0' && c <= '9')
		digit = c - '0';
	else if (hexadecimal && c >= 'A' && c <= 'F')
		digit = c - 'A' + 10;
	if (c == 'X' && !digitsSeen) {
		hexadecimal = true;
		digitsSeen = true;
		return true;
	}
	if (c == 'N' && !digitsSeen) {
		hexadecimal = false;
		digitsSeen = true;
		return true;
	}
	if (digit >= 0) {
		digitsSeen = true;
		if (value < kOutOfRange) {
			value = value * (hexadecimal ? 16 : 10) + digit;
			if (value > kOutOfRange)
				value = kOutOfRange;
		}
		return true;
	}
	// Any other character ends the number; one out of range is dropped,
	// but what ends it still counts.
	if (digitsSeen && value <= 255) {
		addSXByte(int(value));
		if (parseState == kChecksummed)
			buildCheck(int(value));
	}
	value = 0;
	digitsSeen = false;
	switch (getType(c)) {
		case kClose:
			if (parseState == kChecksummed)
				addSXByte(checksum);
			parseState = kOutside;
			if (!sendSX())
				return false;
			break;
		case kCheckMark:
			parseState = kChecksummed;
			checksum = 0;
			break;
		default:
			break;
	}
	return true;
}

bool MidiParams::sendSX()
{
	bool dropped = overlong;
	overlong = false;
	if (dropped || body.empty()) {
		body.clear();
		return true;
	}
	if (!handshake.BeginOutput())
		return false;
	uint8* block = static_cast<uint8*>(malloc(body.size()));
	memcpy(block, body.data(), body.size());
	pending = block;
	pendingSize = int32(body.size());
	body.clear();
	handshake.Publish();
	return true;
}

bool MidiParams::procText(const char* text, long length)
{
	if (length < 0)
		length = long(strlen(text));
	for (long i = 0; i < length; i++) {
		char c = char(toupper(static_cast<unsigned char>(text[i])));
		if (parseState == kOutside) {
			if (c == '[') {
				parseState = kInside;
				body.clear();
				overlong = false;
				hexadecimal = true;
				digitsSeen = false;
				value = 0;
			}
			continue;
		}
		if (!getNumber(c))
			return false;
	}
	return true;
}

void MidiParams::endOfStream()
{
	parseState = kOutside;
	body.clear();
	overlong = false;
	digitsSeen = false;
	value = 0;
}

namespace {

MidiParams* element_of(void* elem)
{
	return static_cast<MidiParams*>(elem);
}

// The text of a 'LINE' or 'TEXT' item, bounded by its buffer when it owns
// one; length -1 when the text ends at its zero byte.
bool text_of(const ZItem& item, const char** text, long* length)
{
	if (!item.data)
		return false;
	*text = static_cast<const char*>(item.data);
	*length = item.size > 0 ? long(strnlen(*text, size_t(item.size))) : -1;
	return true;
}

// The valid bytes of a 'DATA' chunk; a negative count means the bytes end
// at a zero byte, and never past the chunk.
bool data_of(const ZItem& item, const char** text, long* length)
{
	if (!item.data || (item.size != 0 && item.size < int32(sizeof(DataBuf))))
		return false;
	const DataBuf* chunk = static_cast<const DataBuf*>(item.data);
	*text = reinterpret_cast<const char*>(chunk->data);
	if (chunk->count < 0)
		*length = long(strnlen(*text, kDataBufSize));
	else
		*length = chunk->count > kDataBufSize ? kDataBufSize : chunk->count;
	return true;
}

void release_items(ZItem* items, int count)
{
	for (int i = 0; items && i < count; i++)
		clear_item(items[i]);
}

}  // namespace

ZPORT SendMIDIPacket(void* elem, ZItem*& items, int& count);
ZPORT ProcessInput(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&strmsetupmsg, Z_DSRC, "Output", SendMIDIPacket);
	add_port(&strmsetupmsg, Z_FILT, "Input", ProcessInput);
	add_help(&strmsetupmsg, "Tonvantrel/Hexsend");
	return &strmsetupmsg;
}

ZEXPORT void* OpenElem()
{
	return new MidiParams;
}

ZEXPORT void CloseElem(void* elem)
{
	MidiParams* params = element_of(elem);
	if (!params)
		return;
	params->closed = true;
	params->handshake.Close();
}

ZEXPORT void TerminateElem(void* elem)
{
	// A message finished but never collected is freed with the element.
	delete element_of(elem);
}

ZEXPORT void ShutDown() {}

ZEXPORT void LabelElem(void*, const char*) {}

ZPORT ProcessInput(void* elem, ZItem*& items, int& count)
{
	MidiParams* params = element_of(elem);
	if (params->closed)
		return -1;
	std::lock_guard<std::mutex> guard(params->inputLock);
	for (int i = 0; i < count; i++) {
		const ZItem& item = items[i];
		const char* text = nullptr;
		long length = 0;
		bool found = false;
		switch (item.type) {
			case Z_DATA: found = data_of(item, &text, &length); break;
			case Z_LINE:
			case Z_TEXT: found = text_of(item, &text, &length); break;
			case Z_EODS: params->endOfStream(); return 0;
			default: break;
		}
		if (found && !params->procText(text, length))
			return -1;
	}
	return 0;
}

ZPORT SendMIDIPacket(void* elem, ZItem*& items, int& count)
{
	MidiParams* params = element_of(elem);
	if (!params)
		return -1;
	if (params->closed) {
		release_items(items, count);
		return -1;
	}
	if (count == 0 || !items) {
		items = new ZItem[6];
		count = 6;
		items[0].type = Z_MTIM;
		items[1].type = Z_MSYX;
	} else if (items[1].size != 0) {
		free(items[1].data);
		items[1].data = nullptr;
		items[1].size = 0;
	}
	if (!params->handshake.AwaitOutput()) {
		release_items(items, count);
		return -1;
	}
	items[1].type = Z_MSYX;
	items[1].data = params->pending;
	items[1].size = params->pendingSize;
	params->pending = nullptr;
	params->pendingSize = 0;
	params->handshake.Collected();
	items[0].type = Z_MTIM;
	set_zvalue(items[0], now_ms());
	return 0;
}

/*
 * Converts items (a type code, a data word or payload pointer, a size and an extra word) to JSON
 * and back. On the output side, ItemToJson picks a shape for each known type, but only when the
 * item has the layout that type expects; anything else falls back to a generic {"ITEM": ...} form
 * holding the hex bytes or the raw word. On the input side, ParseItemLine hands a line's list to
 * ItemsFromJson, which runs Item on each element. Item dispatches on the object's single type key
 * to helpers that validate the input, allocate the payload and attach it to the item. Every
 * failure throws UserError as "where: field: what", and one Budget per list caps the payload bytes
 * the list may allocate.
 */
#include <vantrel/ItemJson.h>
#include <vantrel/JsonText.h>
#include <vantrel/Runtime.h>

#include <Packet.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vantrel {

namespace {

// Writes the type as four characters only when all four bytes are printable ASCII (0x20 to 0x7E),
// otherwise as its number. For example, a code whose low byte is 0x01 comes out as an integer.
Json Code(uint32 code)
{
	// Walks the bytes from the highest (shift 24) down to the lowest (shift 0), the same order in
	// which FourCC and the parsers pack characters.
	for (int shift = 24; shift >= 0; shift -= 8) {
		uint8 c = uint8(code >> shift);
		if (c < 0x20 || c > 0x7E)
			return Json(code);
	}
	return Json(FourCC(code));
}

// Value items keep their value in the data pointer itself. This reads it back as its low 32 bits.
uint32 Word(const ZItem& item)
{
	return uint32(uintptr_t(item.data));
}

// Types whose data is a pointer to a payload of a known layout.
bool IsPayloadType(uint32 type)
{
	switch (type) {
		case Z_MIDI: case Z_MSYX: case Z_MMTD: case Z_LINE: case Z_TEXT: case Z_DATA: case Z_EODS:
			return true;
		default:
			return false;
	}
}

Json Event(const uint8* slot)
{
	return Json::array({slot[0], slot[1], slot[2], slot[3]});
}

// Counts the leading events up to the first slot whose status byte is 0. When every byte after
// them is zero, the packet is written as a plain list. Otherwise it uses the {"slots": ...} form,
// which Midi accepts back with status-0 slots.
Json MidiJson(const uint8* packet)
{
	int events = 0;
	// A status byte of 0 ends the events, so a plain list can never carry such a slot.
	while (events < kPacketSlots && packet[events * 4] != 0)
		events++;
	bool restZero = true;
	for (int i = events * 4; i < kPacketBytes && restZero; i++)
		restZero = packet[i] == 0;
	Json list = Json::array();
	if (restZero) {
		for (int i = 0; i < events; i++)
			list.push_back(Event(packet + i * 4));
		return list;
	}
	// Something after the end of the events: every slot up to the last
	// non-zero one.
	int last = kPacketSlots - 1;
	// Trailing all-zero slots are dropped. For example, with events in slots 0 and 1, an empty
	// slot 2 and a stray byte in slot 5, the output is {"slots": [...]} holding six slots.
	while (last >= 0 && !(packet[last * 4] | packet[last * 4 + 1] | packet[last * 4 + 2] | packet[last * 4 + 3]))
		last--;
	for (int i = 0; i <= last; i++)
		list.push_back(Event(packet + i * 4));
	return Json{{"slots", list}};
}

// A text item's bytes: plain text up to its zero byte when it has one,
// is UTF-8 and only zero bytes follow; otherwise every byte in hex.
Json TextJson(const ZItem& item)
{
	const uint8* bytes = static_cast<const uint8*>(item.data);
	// A size of 0 means the text carries no length of its own, so strlen is trusted and the
	// terminating zero is counted. For example, "abc" gives a size of 4.
	size_t size = item.size > 0 ? size_t(item.size) : strlen(static_cast<const char*>(item.data)) + 1;
	size_t length = strnlen(static_cast<const char*>(item.data), size);
	// Plain text needs a zero byte inside the item (length < size) with nothing but zeros after
	// it.
	bool restZero = length < size && std::all_of(bytes + length, bytes + size, [](uint8 b) { return b == 0; });
	if (restZero && IsPlainText(bytes, length)) {
		std::string text(reinterpret_cast<const char*>(bytes), length);
		// The bare string form is used only when the item is exactly the text plus its zero.
		// Otherwise the size is kept, so Text reserves the same length again. For example, "hi" in
		// 8 bytes becomes {"text": "hi", "size": 8}.
		if (size == length + 1)
			return Json(text);
		return Json{{"text", text}, {"size", size}};
	}
	return Json{{"hex", HexText(bytes, size)}};
}

// A count from 0 to kDataBufSize is written as a bare hex string of that many bytes, which Chunk
// reads back with the same count. For a negative count, the hex runs up to the first zero byte,
// not including it. For a larger count, all kDataBufSize bytes are written.
Json ChunkJson(const DataBuf* buf)
{
	if (buf->count >= 0 && buf->count <= kDataBufSize)
		return Json(HexText(buf->data, size_t(buf->count)));
	size_t n = buf->count < 0 ? strnlen(reinterpret_cast<const char*>(buf->data), kDataBufSize)
		: size_t(kDataBufSize);
	return Json{{"count", buf->count}, {"hex", HexText(buf->data, n)}};
}

// A positive size with data is dumped as hex. Any other item shows its data word as "value", and a
// negative size is recorded beside it.
Json Generic(const ZItem& item)
{
	Json body{{"type", Code(item.type)}};
	if (item.size > 0 && item.data)
		body["hex"] = HexText(static_cast<const uint8*>(item.data), size_t(item.size));
	else
		body["value"] = Word(item);
	if (item.size < 0)
		body["size"] = item.size;
	return Json{{"ITEM", body}};
}

}  // namespace

Json ItemToJson(const ZItem& item)
{
	// An all-zero item is an empty slot and becomes null, which Item turns back into an untouched
	// item.
	if (item.type == 0 && !item.data && item.size == 0 && item.extra == 0)
		return Json();
	Json out;
	std::string code = FourCC(item.type);
	// The payload can be read when a pointer is present and the size is 0 (implied by the type) or
	// positive.
	bool readable = item.data && (item.size == 0 || item.size > 0);
	switch (item.type) {
		case Z_MTPO: case Z_MTRK:
			// Each case below sets `out` only when the item matches its type's layout. A mismatch,
			// such as a value type with a nonzero size, leaves `out` null and goes to the generic
			// form.
			if (item.size == 0)
				out = Json{{code, zvalue(item)}};
			break;
		case Z_MTIM: case Z_SWCH:
			if (item.size == 0)
				out = Json{{code, Word(item)}};
			break;
		case Z_CTRL:
			if (item.size == 0) {
				uint32 w = Word(item);
				// The low byte is the kind, the next byte the index and the top 16 bits the value.
				// For example, 0x00400107 becomes kind 7, index 1, value 64.
				out = Json{{code, {{"kind", w & 0xFF}, {"index", (w >> 8) & 0xFF}, {"value", w >> 16}}}};
			}
			break;
		case Z_CHRD:
			if (item.size == 0) {
				uint32 w = Word(item);
				Json pitches = Json::array();
				// Bits 0 to 15 form the pitch set, bits 16 to 23 the chord type and bits 24 to 31
				// the root. For example, 0x91 sets bits 0, 4 and 7, giving pitches [0, 4, 7].
				for (int p = 0; p < 16; p++)
					if (w & (1u << p))
						pitches.push_back(p);
				out = Json{{code, {{"pitches", pitches}, {"type", (w >> 16) & 0xFF}, {"root", w >> 24}}}};
			}
			break;
		case Z_MIDI:
			if (readable && (item.size == 0 || item.size == kPacketBytes))
				out = Json{{code, MidiJson(static_cast<const uint8*>(item.data))}};
			break;
		case Z_MSYX:
			// A zero size or a missing pointer is written as an empty hex string. Item reads that
			// back as a typed item with no payload.
			if (item.size >= 0)
				out = Json{{code, item.size > 0 && item.data
					? HexText(static_cast<const uint8*>(item.data), size_t(item.size)) : std::string()}};
			break;
		case Z_MMTD:
			if (item.size > 0 && item.data) {
				const uint8* block = static_cast<const uint8*>(item.data);
				// The first byte is the meta-event type. The remaining size - 1 bytes are written
				// as text when they are plain, and as hex otherwise.
				size_t n = size_t(item.size) - 1;
				Json body{{"meta", block[0]}};
				if (IsPlainText(block + 1, n))
					body["text"] = std::string(reinterpret_cast<const char*>(block + 1), n);
				else
					body["hex"] = HexText(block + 1, n);
				out = Json{{code, body}};
			}
			break;
		case Z_LINE: case Z_TEXT:
			if (readable)
				out = Json{{code, TextJson(item)}};
			break;
		case Z_DATA:
			if (readable && (item.size == 0 || item.size == int32(sizeof(DataBuf))))
				out = Json{{code, ChunkJson(static_cast<const DataBuf*>(item.data))}};
			break;
		case Z_EODS:
			// A bare EODS with no payload is written as null, which Item maps back to a typed
			// empty item.
			if (!item.data && item.size == 0)
				out = Json{{code, nullptr}};
			else if (readable && (item.size == 0 || item.size == int32(sizeof(DataBuf))))
				out = Json{{code, ChunkJson(static_cast<const DataBuf*>(item.data))}};
			break;
		default:
			break;
	}
	if (out.is_null())
		out = Generic(item);
	// The extra word is written only when it is nonzero. Item reads it for any type.
	if (item.extra != 0)
		out["extra"] = item.extra;
	return out;
}

Json ItemsToJson(const ZItem* items, int count)
{
	Json list = Json::array();
	// A null `items` pointer gives an empty list whatever the count.
	for (int i = 0; items && i < count; i++)
		list.push_back(ItemToJson(items[i]));
	return list;
}

namespace {

[[noreturn]] void Fail(const std::string& where, const std::string& field, const std::string& what)
{
	throw UserError(where + ": " + field + ": " + what);
}

// Accepts only JSON integers within [low, high]. Unsigned values are compared as uint64, so huge
// numbers do not wrap into range. The error text names the range and the value it got.
int64 Integer(const Json& v, int64 low, int64 high, const std::string& where, const std::string& field,
	const char* what)
{
	bool ok = v.is_number_integer()
		&& (v.is_number_unsigned() ? v.get<uint64>() <= uint64(high) : v.get<int64>() >= low && v.get<int64>() <= high);
	if (!ok)
		Fail(where, field, std::string(what) + " must be an integer from " + std::to_string(low) + " to "
			+ std::to_string(high) + ", not " + v.dump());
	return v.is_number_unsigned() ? int64(v.get<uint64>()) : v.get<int64>();
}

std::vector<uint8> Hex(const Json& v, const std::string& where, const std::string& field)
{
	std::vector<uint8> bytes;
	if (!v.is_string() || !ParseHex(v.get<std::string>(), &bytes))
		Fail(where, field, "must be a string of hex digits, two per byte, not " + v.dump());
	return bytes;
}

const Json& Member(const Json& object, const char* key, const std::string& where, const std::string& field)
{
	if (!object.contains(key))
		Fail(where, field, std::string("needs \"") + key + "\"");
	return object[key];
}

// Refuses any key outside `keys`. Whether a key is present is checked separately, through Member
// or contains.
void OnlyKeys(const Json& object, std::initializer_list<const char*> keys, const std::string& where,
	const std::string& field)
{
	for (auto it = object.begin(); it != object.end(); ++it) {
		bool known = false;
		for (const char* key : keys)
			known = known || it.key() == key;
		if (!known)
			Fail(where, field, "unknown key \"" + it.key() + "\"");
	}
}

// Sets the type and returns the item, so a caller can set the payload in the same expression.
ZItem& Typed(ZItem& item, uint32 type)
{
	item.type = type;
	return item;
}

// What the payloads of one line reserve in all: a line cannot make the
// host allocate (and every extra cord copy) without bound.
class Budget {
public:
	// Fails before subtracting, so fLeft never wraps below zero. A refused payload leaves the
	// budget unchanged.
	void Take(size_t bytes, const std::string& where, const std::string& field)
	{
		if (bytes > fLeft)
			Fail(where, field, "the payloads of one line may take " + std::to_string(kLinePayloadLimit >> 20)
				+ " MiB in all, and this one would go beyond");
		fLeft -= bytes;
	}

private:
	// Each ItemsFromJson call makes a fresh Budget, so the limit applies per line, not per item.
	size_t fLeft = kLinePayloadLimit;
};

// Copies at most `size` bytes. item.size does not count the spare bytes. A total of 0 still
// allocates one byte. For example, "hi" with a size of 3 gives the bytes h, i, 0.
void Own(ZItem& item, const std::vector<uint8>& bytes, size_t size, size_t spare = 0)
{
	// Zeroed, with `spare` hidden bytes after the item's size, so that a
	// reader that runs on to a zero byte stops inside the buffer.
	uint8* block = static_cast<uint8*>(calloc(1, size + spare > 0 ? size + spare : 1));
	if (!bytes.empty())
		memcpy(block, bytes.data(), std::min(bytes.size(), size));
	item.data = block;
	item.size = int32(size);
}

// A missing fourth byte stays 0, so [s, d1, d2] and [s, d1, d2, 0] give the same slot.
MIDISeq Slot(const Json& v, const std::string& where, const std::string& field)
{
	if (!v.is_array() || v.size() < 3 || v.size() > 4)
		Fail(where, field, "an event is [status, data1, data2] or [status, data1, data2, marks], not " + v.dump());
	uint8 b[4] = {0, 0, 0, 0};
	for (size_t i = 0; i < v.size(); i++)
		b[i] = uint8(Integer(v[i], 0, 255, where, field + "[" + std::to_string(i) + "]", "a byte"));
	return MIDISeq{b[0], b[1], b[2], b[3]};
}

// The plain list form is what MidiJson writes when nothing follows the events. The {"slots"} form
// is for packets with status-0 slots or stray bytes.
void Midi(ZItem& item, Budget& budget, const Json& v, const std::string& where, const std::string& field)
{
	bool slots = v.is_object();
	const Json* entries = &v;
	if (slots) {
		OnlyKeys(v, {"slots"}, where, field);
		entries = &Member(v, "slots", where, field);
	}
	if (!entries->is_array())
		Fail(where, field, "must be a list of events, or {\"slots\": [...]} for up to 32 slots");
	if (entries->size() > size_t(kPacketSlots))
		Fail(where, field, "a packet holds at most 32 events, not " + std::to_string(entries->size()));
	std::vector<MIDISeq> events;
	for (size_t i = 0; i < entries->size(); i++) {
		std::string at = field + (slots ? ".slots[" : "[") + std::to_string(i) + "]";
		MIDISeq event = Slot((*entries)[i], where, at);
		// Read back, a status-0 slot would end the plain list, and the events after it would move
		// to the slots form.
		if (!slots && event.status == 0)
			Fail(where, at, "status 0 ends the events; list the slots as {\"slots\": [...]} to write it");
		events.push_back(event);
	}
	// A whole packet is charged however few events it holds. The events fill the first slots at
	// four bytes each.
	budget.Take(kPacketBytes, where, field);
	uint8* packet = new_packet();
	if (!events.empty())
		memcpy(packet, events.data(), events.size() * 4);
	Typed(item, Z_MIDI).data = packet;
	item.size = kPacketBytes;
}

// A string or {"text"} gives its bytes plus a terminating zero. {"hex"} gives exactly its bytes.
// "size" may enlarge the allocation but not shrink it, and calloc zeroes the added bytes.
void Text(ZItem& item, Budget& budget, uint32 type, const Json& v, const std::string& where,
	const std::string& field)
{
	std::vector<uint8> bytes;
	size_t size = 0;
	if (v.is_string()) {
		const std::string& text = v.get_ref<const std::string&>();
		bytes.assign(text.begin(), text.end());
		size = bytes.size() + 1;
	} else if (v.is_object()) {
		OnlyKeys(v, {"text", "hex", "size"}, where, field);
		if (v.contains("text") == v.contains("hex"))
			Fail(where, field, "needs either \"text\" or \"hex\"");
		if (v.contains("text")) {
			if (!v["text"].is_string())
				Fail(where, field + ".text", "must be a string");
			const std::string& text = v["text"].get_ref<const std::string&>();
			bytes.assign(text.begin(), text.end());
			size = bytes.size() + 1;
		} else {
			bytes = Hex(v["hex"], where, field + ".hex");
			size = bytes.size();
		}
		if (v.contains("size")) {
			int64 wanted = Integer(v["size"], 1, 1 << 24, where, field + ".size", "the allocated length");
			if (size_t(wanted) < size)
				Fail(where, field + ".size", "is shorter than the text with its zero byte");
			size = size_t(wanted);
		}
	} else {
		Fail(where, field, "must be a string, or {\"text\": \"...\", \"size\": n} or {\"hex\": \"...\"}");
	}
	bool isText = v.is_string() || v.contains("text");
	// A zero byte inside text would cut it short when read back, so such bytes must be written as
	// hex.
	if (isText && std::find(bytes.begin(), bytes.end(), 0) != bytes.end())
		Fail(where, field, "text cannot hold a zero byte; write it as {\"hex\": \"...\"}");
	// Receivers read up to the zero byte: it must lie inside the item.
	if (bytes.size() >= size && std::find(bytes.begin(), bytes.end(), 0) == bytes.end())
		Fail(where, field, "the text needs its terminating zero byte within the item");
	// The charge is the allocated size, which may exceed the bytes given. For example, {"text":
	// "hi", "size": 8} costs 8.
	budget.Take(size, where, field);
	Own(Typed(item, type), bytes, size);
}

// A chunk is its valid bytes: the first `count`, or up to the zero byte
// for a negative count. What lies after them is not part of the chunk (a
// source may leave stale bytes there), so input that gives more is
// refused rather than read and then lost from the dump.
void Chunk(ZItem& item, Budget& budget, uint32 type, const Json& v, const std::string& where,
	const std::string& field)
{
	std::vector<uint8> bytes;
	int64 count;
	if (v.is_string()) {
		bytes = Hex(v, where, field);
		count = int64(bytes.size());
	} else if (v.is_object()) {
		OnlyKeys(v, {"count", "hex"}, where, field);
		// The count accepts any negative int32, but nothing above kDataBufSize.
		count = Integer(Member(v, "count", where, field), std::numeric_limits<int32>::min(), kDataBufSize,
			where, field + ".count", "the byte count");
		bytes = Hex(Member(v, "hex", where, field), where, field + ".hex");
	} else {
		Fail(where, field, "must be a hex string, or {\"count\": n, \"hex\": \"...\"}");
	}
	if (bytes.size() > size_t(kDataBufSize))
		Fail(where, field, "a chunk holds at most 256 bytes, not " + std::to_string(bytes.size()));
	// A non-negative count must equal the number of bytes given, as ChunkJson writes it.
	if (count >= 0 && size_t(count) != bytes.size())
		Fail(where, field, "the count must be the number of bytes given (" + std::to_string(bytes.size()) + ")");
	// A negative count ends at a zero byte. That byte must be the last one given, or else fewer
	// than 256 bytes must be given, so the zeroed buffer supplies it. For example, "4142" passes
	// and "410042" fails.
	if (count < 0) {
		auto zero = std::find(bytes.begin(), bytes.end(), 0);
		if (zero == bytes.end() && bytes.size() == size_t(kDataBufSize))
			Fail(where, field, "a chunk with a negative count needs a zero byte within its 256 bytes");
		if (zero != bytes.end() && zero + 1 != bytes.end())
			Fail(where, field, "a chunk with a negative count ends at its zero byte; nothing may follow it");
	}
	// The whole DataBuf is charged, whatever the count.
	budget.Take(sizeof(DataBuf), where, field);
	DataBuf* buf = static_cast<DataBuf*>(calloc(1, sizeof(DataBuf)));
	buf->count = int32(count);
	if (!bytes.empty())
		memcpy(buf->data, bytes.data(), bytes.size());
	Typed(item, type).data = buf;
	item.size = int32(sizeof(DataBuf));
}

// Reads a type code as a non-negative integer up to 0xFFFFFFFF, or as four characters packed with
// the first one in the high byte.
bool CodeOf(const Json& v, uint32* code)
{
	// Negatives are refused first, because reading them as uint64 would wrap them into range.
	if (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64>() < 0)
		return false;
	if (v.is_number_integer() && v.get<uint64>() <= 0xFFFFFFFFu) {
		*code = uint32(v.get<uint64>());
		return true;
	}
	if (!v.is_string() || v.get_ref<const std::string&>().size() != 4)
		return false;
	*code = 0;
	for (char c : v.get_ref<const std::string&>())
		*code = *code << 8 | uint8(c);
	return true;
}

// The {"value"} form stores a raw word. The {"hex"} form attaches an owned payload, checked
// against the layout its type expects.
void Generic(ZItem& item, Budget& budget, const Json& v, const std::string& where, const std::string& field)
{
	if (!v.is_object())
		Fail(where, field, "must be {\"type\": \"CODE\", \"value\": n} or {\"type\": \"CODE\", \"hex\": \"...\"}");
	OnlyKeys(v, {"type", "value", "hex"}, where, field);
	uint32 type;
	if (!CodeOf(Member(v, "type", where, field), &type))
		Fail(where, field + ".type", "must be four characters or their number");
	if (v.contains("value") == v.contains("hex"))
		Fail(where, field, "needs either \"value\" or \"hex\"");
	if (type == Z_MIDI && v.contains("hex"))
		Fail(where, field, "write a packet as {\"MIDI\": ...}");
	if (v.contains("value")) {
		int64 value = Integer(v["value"], std::numeric_limits<int32>::min(), 0xFFFFFFFFll, where,
			field + ".value", "the value");
		// A value in a payload type would be taken for a pointer.
		if (IsPayloadType(type) && value != 0)
			Fail(where, field + ".value", "'" + FourCC(type) + "' items point to a payload; only 0 (none) fits");
		set_zvalue(Typed(item, type), int32(uint32(value)));
		return;
	}
	std::vector<uint8> bytes = Hex(v["hex"], where, field + ".hex");
	if (bytes.empty())
		Fail(where, field + ".hex", "an owned payload has at least one byte");
	// Text types go back through Text, so the rule about the terminating zero byte holds here as
	// well.
	if (type == Z_LINE || type == Z_TEXT) {
		Text(item, budget, type, Json{{"hex", v["hex"]}}, where, field);
		return;
	}
	if ((type == Z_DATA || type == Z_EODS) && bytes.size() != sizeof(DataBuf))
		Fail(where, field + ".hex", "a chunk payload is 260 bytes");
	if (type == Z_DATA || type == Z_EODS) {
		int32 count;
		// The count is the first four bytes in host byte order. The 256 data bytes follow it.
		memcpy(&count, bytes.data(), 4);
		const uint8* data = bytes.data() + 4;
		const uint8* zero = static_cast<const uint8*>(memchr(data, 0, kDataBufSize));
		if (count > kDataBufSize || (count < 0 && !zero))
			Fail(where, field + ".hex", "the chunk's count does not fit its 256 bytes");
		// As for {"DATA": ...}: nothing after the chunk's valid bytes.
		const uint8* rest = count >= 0 ? data + count : zero + 1;
		if (std::any_of(rest, data + kDataBufSize, [](uint8 b) { return b != 0; }))
			Fail(where, field + ".hex", "bytes after the chunk's valid ones are not part of it; leave them 0");
	}
	budget.Take(bytes.size(), where, field);
	// One spare zero byte lies beyond the item's size.
	Own(Typed(item, type), bytes, bytes.size(), 1);
}

void Item(ZItem& item, Budget& budget, const Json& v, const std::string& where, const std::string& field)
{
	// Null is an empty slot. The item is left as constructed and its extra is not set.
	if (v.is_null())
		return;
	if (!v.is_object())
		Fail(where, field, "an item is null (an empty slot) or an object such as {\"MTIM\": 1000}, not " + v.dump());
	std::string key;
	uint32 extra = 0;
	// "extra" may appear beside the type key. Exactly one other key must name the type.
	for (auto it = v.begin(); it != v.end(); ++it) {
		if (it.key() == "extra") {
			extra = uint32(Integer(it.value(), 0, 0xFFFFFFFFll, where, field + ".extra", "extra"));
			continue;
		}
		if (!key.empty())
			Fail(where, field, "one item type per object, but it has \"" + key + "\" and \"" + it.key() + "\"");
		key = it.key();
	}
	if (key.empty())
		Fail(where, field, "names no item type");
	const Json& value = v[key];
	std::string at = field + "." + key;
	uint32 type = 0;
	// A four-character key is packed like CodeOf. A key of any other length leaves type 0, which
	// the case below refuses unless the key is "ITEM".
	if (key.size() == 4)
		for (char c : key)
			type = type << 8 | uint8(c);
	switch (key == "ITEM" ? 0 : type) {
		case 0:
			if (key != "ITEM")
				Fail(where, field, "unknown item type \"" + key + "\"");
			Generic(item, budget, value, where, at);
			break;
		case Z_MTIM:
			// Milliseconds of a 32-bit clock; negative values name the
			// same stamps past 2^31.
			set_zvalue(Typed(item, type), int32(uint32(Integer(value, std::numeric_limits<int32>::min(),
				0xFFFFFFFFll, where, at, "the time in milliseconds"))));
			break;
		case Z_MTPO: case Z_MTRK:
			set_zvalue(Typed(item, type), int32(Integer(value, std::numeric_limits<int32>::min(),
				std::numeric_limits<int32>::max(), where, at, "the value")));
			break;
		case Z_SWCH:
			set_zvalue(Typed(item, type), int32(uint32(Integer(value, std::numeric_limits<int32>::min(),
				0xFFFFFFFFll, where, at, "the switch bits"))));
			break;
		case Z_CTRL: {
			uint32 word;
			if (value.is_number()) {
				word = uint32(Integer(value, std::numeric_limits<int32>::min(), 0xFFFFFFFFll, where, at, "the word"));
			} else if (value.is_object()) {
				OnlyKeys(value, {"kind", "index", "value"}, where, at);
				uint32 kind = uint32(Integer(Member(value, "kind", where, at), 0, 255, where, at + ".kind", "kind"));
				uint32 index = value.contains("index")
					? uint32(Integer(value["index"], 0, 255, where, at + ".index", "index")) : 0;
				// The value is kept as 16 bits, so -1 and 65535 both store 0xFFFF.
				uint32 amount = uint32(uint16(Integer(Member(value, "value", where, at), -32768, 65535, where,
					at + ".value", "value")));
				// The packing mirrors ItemToJson's CTRL fields.
				word = kind | index << 8 | amount << 16;
			} else {
				Fail(where, at, "must be {\"kind\": k, \"index\": i, \"value\": v}");
			}
			set_zvalue(Typed(item, type), int32(word));
			break;
		}
		case Z_CHRD: {
			uint32 word;
			if (value.is_number()) {
				word = uint32(Integer(value, std::numeric_limits<int32>::min(), 0xFFFFFFFFll, where, at, "the word"));
			} else if (value.is_object()) {
				OnlyKeys(value, {"pitches", "type", "root"}, where, at);
				const Json& pitches = Member(value, "pitches", where, at);
				if (!pitches.is_array())
					Fail(where, at + ".pitches", "must be a list of pitch classes 0 to 11 (bits up to 15)");
				word = 0;
				for (size_t i = 0; i < pitches.size(); i++)
					word |= 1u << Integer(pitches[i], 0, 15, where, at + ".pitches[" + std::to_string(i) + "]",
						"a pitch class");
				uint32 chord = value.contains("type")
					? uint32(Integer(value["type"], 0, 255, where, at + ".type", "the chord type")) : 0;
				uint32 root = value.contains("root")
					? uint32(Integer(value["root"], 0, 255, where, at + ".root", "the root")) : 0;
				word |= chord << 16 | root << 24;
			} else {
				Fail(where, at, "must be {\"pitches\": [0, 4, 7], \"type\": t, \"root\": r}");
			}
			set_zvalue(Typed(item, type), int32(word));
			break;
		}
		case Z_MIDI:
			Midi(item, budget, value, where, at);
			break;
		case Z_MSYX: {
			std::vector<uint8> body = Hex(value, where, at);
			Typed(item, type);
			// Empty hex leaves the item typed with no payload and no charge.
			if (!body.empty()) {
				budget.Take(body.size(), where, at);
				Own(item, body, body.size(), 1);
			}
			break;
		}
		case Z_MMTD: {
			if (!value.is_object())
				Fail(where, at, "must be {\"meta\": type, \"text\": \"...\"} or {\"meta\": type, \"hex\": \"...\"}");
			OnlyKeys(value, {"meta", "text", "hex"}, where, at);
			if (value.contains("text") && value.contains("hex"))
				Fail(where, at, "needs \"text\" or \"hex\", not both");
			// The block is the meta type followed by the text or hex bytes. With neither given, it
			// is just the one type byte.
			std::vector<uint8> block{uint8(Integer(Member(value, "meta", where, at), 0, 255, where, at + ".meta",
				"the meta-event type"))};
			if (value.contains("text")) {
				if (!value["text"].is_string())
					Fail(where, at + ".text", "must be a string");
				const std::string& text = value["text"].get_ref<const std::string&>();
				block.insert(block.end(), text.begin(), text.end());
			} else if (value.contains("hex")) {
				std::vector<uint8> bytes = Hex(value["hex"], where, at + ".hex");
				block.insert(block.end(), bytes.begin(), bytes.end());
			}
			budget.Take(block.size(), where, at);
			Own(Typed(item, type), block, block.size(), 1);
			break;
		}
		case Z_LINE: case Z_TEXT:
			Text(item, budget, type, value, where, at);
			break;
		case Z_DATA:
			Chunk(item, budget, type, value, where, at);
			break;
		case Z_EODS:
			// Null writes an EODS with no payload, the form ItemToJson writes as null.
			if (value.is_null())
				Typed(item, type);
			else
				Chunk(item, budget, type, value, where, at);
			break;
		default:
			Fail(where, field, "unknown item type \"" + key + "\" (other types are written {\"ITEM\": {\"type\": \""
				+ key + "\", ...}})");
	}
	item.extra = extra;
}

}  // namespace

// Refuses anything that is not a list, or a list whose length does not fit an int. All items share
// one Budget, so the limit covers the whole line.
ItemList ItemsFromJson(const Json& json, const std::string& where)
{
	if (!json.is_array())
		throw UserError(where + ": items: an item list is a JSON list such as [{\"MTIM\": 1000}]");
	if (json.size() > size_t(std::numeric_limits<int>::max()))
		throw UserError(where + ": items: too many items for one list");
	// The whole array at once: one item costs the same however long the list.
	ItemList list(int(json.size()));
	Budget budget;
	for (size_t i = 0; i < json.size(); i++)
		Item(list[int(i)], budget, json[i], where, "items[" + std::to_string(i) + "]");
	return list;
}

double TimeFromStart(const Json& at, const std::string& where)
{
	// A value that is not a number becomes -1 so it fails the range check. NaN fails as well,
	// since every comparison with it is false.
	double seconds = at.is_number() ? at.get<double>() : -1;
	if (!(seconds >= 0 && seconds <= kLatestTime))
		throw UserError(where + ": at: must be a number of seconds from the start, from 0 to "
			+ std::to_string(int64(kLatestTime)) + ", not " + at.dump());
	return seconds;
}

ItemLine ParseItemLine(const std::string& text, const std::string& where, size_t lineNumber)
{
	ItemLine line;
	size_t first = text.find_first_not_of(" \t\r");
	// Blank lines and lines starting with '#' return with `present` still false.
	if (first == std::string::npos || text[first] == '#')
		return line;
	std::string place = where + ":" + std::to_string(lineNumber);
	Json json = ParseJsonText(text, where, lineNumber);
	line.present = true;
	if (json.is_array()) {
		line.items = ItemsFromJson(json, place);
		return line;
	}
	if (!json.is_object())
		throw UserError(place + ": a line is an item list [...] or {\"at\": seconds, \"items\": [...]}");
	// "from" is accepted and not used, so the keys DumpLine writes are all accepted.
	for (auto it = json.begin(); it != json.end(); ++it)
		if (it.key() != "at" && it.key() != "items" && it.key() != "from")
			throw UserError(place + ": " + it.key() + ": unknown key (a line holds \"at\" and \"items\")");
	if (json.contains("at")) {
		line.timed = true;
		// Only a line with "at" is marked timed. A bare list or an object without "at" stays
		// untimed.
		line.at = TimeFromStart(json["at"], place);
	}
	if (!json.contains("items"))
		throw UserError(place + ": items: missing");
	line.items = ItemsFromJson(json["items"], place);
	return line;
}

// Writes one newline-terminated line holding the port (escaped by the JSON dump), the time with
// six decimals (1.5 becomes 1.500000) and the items.
std::string DumpLine(const std::string& port, double at, const ZItem* items, int count)
{
	char time[32];
	snprintf(time, sizeof(time), "%.6f", at);
	return "{\"from\":" + Json(port).dump() + ",\"at\":" + time + ",\"items\":" + ItemsToJson(items, count).dump()
		+ "}\n";
}

}  // namespace vantrel

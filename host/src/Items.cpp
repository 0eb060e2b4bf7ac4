/*
 * Builds, copies and reads lists of ZItem. ItemList owns an array that Grow enlarges by one slot
 * per builder call, and each builder fills the new last slot with its own payload. Payloads from
 * Data, Meta, Line, Text and Sysex come from malloc or calloc, and MIDI payloads come from
 * new_packet. ReleaseList clears each item and deletes the array. Snapshot turns raw items into
 * ItemCopy values whose events, slots, text and bytes read the copied payload. DeepCopy duplicates
 * a raw array, allocating MIDI payloads with new[] and all others with malloc, the split
 * InjectList relies on when it frees payloads.
 */
#include <vantrel/Items.h>

#include <Packet.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace vantrel {

// A payload smaller than one MIDISeq gives no events; at most kPacketSlots slots are read.
std::vector<MIDISeq> ItemCopy::events() const
{
	std::vector<MIDISeq> out;
	if (type != Z_MIDI || payload.size() < sizeof(MIDISeq))
		return out;
	size_t slots = payload.size() / sizeof(MIDISeq);
	for (size_t i = 0; i < slots && i < size_t(kPacketSlots); i++) {
		MIDISeq event;
		memcpy(&event, payload.data() + i * 4, 4);
		// A zero status marks the end of the used slots; later slots are not read.
		if (event.status == 0)
			break;
		out.push_back(event);
	}
	return out;
}

std::vector<MIDISeq> ItemCopy::slots() const
{
	// Every whole 4-byte slot, zero ones included; a 10-byte payload gives 2 slots and drops the
	// last 2 bytes.
	std::vector<MIDISeq> out(payload.size() / 4);
	if (!out.empty())
		memcpy(out.data(), payload.data(), out.size() * 4);
	return out;
}

std::string ItemCopy::text() const
{
	// Data and end-of-data payloads start with a 32-bit count followed by the bytes. A negative
	// count means the text runs to a NUL, and a larger count is clamped to the bytes present:
	// count 10 with 6 bytes gives 6 characters.
	if (type == Z_DATA || type == Z_EODS) {
		if (payload.size() < 4)
			return "";
		int32 count;
		memcpy(&count, payload.data(), 4);
		size_t n = count < 0 ? strnlen(reinterpret_cast<const char*>(payload.data() + 4), payload.size() - 4)
							 : std::min<size_t>(size_t(count), payload.size() - 4);
		return std::string(reinterpret_cast<const char*>(payload.data() + 4), n);
	}
	// Any other type is read as a NUL-terminated string bounded by the payload size.
	if (payload.empty())
		return "";
	size_t n = strnlen(reinterpret_cast<const char*>(payload.data()), payload.size());
	return std::string(reinterpret_cast<const char*>(payload.data()), n);
}

std::vector<uint8> ItemCopy::bytes() const
{
	std::string t = text();
	return std::vector<uint8>(t.begin(), t.end());
}

// A null items pointer gives an empty delivery. Each copy keeps the original pointer as a number
// beside its own copy of the bytes.
Delivery Snapshot(const ZItem* items, int count)
{
	Delivery out;
	for (int i = 0; items && i < count; i++) {
		ItemCopy copy;
		copy.type = items[i].type;
		copy.data = uintptr_t(items[i].data);
		copy.size = items[i].size;
		copy.extra = items[i].extra;
		if (items[i].size > 0 && items[i].data) {
			const uint8* bytes = static_cast<const uint8*>(items[i].data);
			copy.payload.assign(bytes, bytes + items[i].size);
		}
		out.push_back(std::move(copy));
	}
	return out;
}

// A count of zero or less gives a zero-length array. An item with no payload to copy keeps its
// pointer, and a positive size on it becomes 0, so size 8 with null data comes out as size 0.
ZItem* DeepCopy(const ZItem* items, int count)
{
	ZItem* copy = new ZItem[size_t(count > 0 ? count : 0)];
	for (int i = 0; i < count; i++) {
		copy[i].type = items[i].type;
		copy[i].extra = items[i].extra;
		copy[i].size = items[i].size;
		if (items[i].size > 0 && items[i].data) {
			void* buffer = items[i].type == Z_MIDI ? static_cast<void*>(new uint8[size_t(items[i].size)])
												   : malloc(size_t(items[i].size));
			memcpy(buffer, items[i].data, size_t(items[i].size));
			copy[i].data = buffer;
		} else {
			copy[i].data = items[i].data;
			copy[i].size = items[i].size > 0 ? 0 : items[i].size;
		}
	}
	return copy;
}

// Leaves null and 0 behind, so calling it again does nothing.
void ReleaseList(ZItem*& items, int& count)
{
	if (items) {
		for (int i = 0; i < count; i++)
			clear_item(items[i]);
		delete[] items;
	}
	items = nullptr;
	count = 0;
}

ItemList::ItemList(int count)
{
	fItems = new ZItem[size_t(count)];
	fCount = count;
}

// The source is left empty, so its destructor releases nothing.
ItemList::ItemList(ItemList&& other) noexcept
	: fItems(std::exchange(other.fItems, nullptr)), fCount(std::exchange(other.fCount, 0))
{
}

ItemList& ItemList::operator=(ItemList&& other) noexcept
{
	if (this != &other) {
		Release();
		fItems = std::exchange(other.fItems, nullptr);
		fCount = std::exchange(other.fCount, 0);
	}
	return *this;
}

ItemList::~ItemList() { Release(); }

void ItemList::Release() { ReleaseList(fItems, fCount); }

// The payload pointers move to the new array, and the old slots are zeroed before that array is
// deleted. Every builder then writes to the slot at fCount - 1.
void ItemList::Grow()
{
	ZItem* grown = new ZItem[size_t(fCount + 1)];
	for (int i = 0; i < fCount; i++) {
		grown[i] = fItems[i];
		fItems[i] = zero_item;
	}
	delete[] fItems;
	fItems = grown;
	fCount++;
}

ItemList& ItemList::Empty()
{
	Grow();
	return *this;
}

ItemList& ItemList::Value(uint32 type, int32 value)
{
	Grow();
	fItems[fCount - 1].type = type;
	set_zvalue(fItems[fCount - 1], value);
	return *this;
}

ItemList& ItemList::Midi(const std::vector<MIDISeq>& events, bool terminate)
{
	Grow();
	uint8* packet = new_packet();
	PacketWriter writer(packet);
	for (const MIDISeq& event : events)
		writer.put(event);
	if (terminate)
		writer.terminate();
	ZItem& item = fItems[fCount - 1];
	item.type = Z_MIDI;
	item.data = packet;
	item.size = kPacketBytes;
	return *this;
}

ItemList& ItemList::MidiSlots(const std::vector<MIDISeq>& slots)
{
	Grow();
	uint8* packet = new_packet();
	if (!slots.empty())
		memcpy(packet, slots.data(), std::min<size_t>(slots.size(), 32) * 4);
	ZItem& item = fItems[fCount - 1];
	item.type = Z_MIDI;
	item.data = packet;
	item.size = kPacketBytes;
	return *this;
}

ItemList& ItemList::Data(const std::vector<uint8>& bytes)
{
	Grow();
	// calloc zeroes the unused tail. Bytes beyond kDataBufSize are dropped, count records how many
	// were kept, and the item's size is the whole DataBuf.
	DataBuf* buffer = static_cast<DataBuf*>(calloc(1, sizeof(DataBuf)));
	size_t n = std::min<size_t>(bytes.size(), kDataBufSize);
	buffer->count = int32(n);
	if (n > 0)
		memcpy(buffer->data, bytes.data(), n);
	ZItem& item = fItems[fCount - 1];
	item.type = Z_DATA;
	item.data = buffer;
	item.size = sizeof(DataBuf);
	return *this;
}

// The copy includes the terminating NUL and the size counts it, so "abc" gives size 4.
static ItemList& AddText(ItemList& list, ZItem& item, uint32 type, const std::string& text)
{
	char* buffer = static_cast<char*>(malloc(text.size() + 1));
	memcpy(buffer, text.c_str(), text.size() + 1);
	item.type = type;
	item.data = buffer;
	item.size = int32(text.size() + 1);
	return list;
}

ItemList& ItemList::Line(const std::string& text)
{
	Grow();
	return AddText(*this, fItems[fCount - 1], Z_LINE, text);
}

ItemList& ItemList::Text(const std::string& text)
{
	Grow();
	return AddText(*this, fItems[fCount - 1], Z_TEXT, text);
}

ItemList& ItemList::Sysex(const std::vector<uint8>& body)
{
	Grow();
	ZItem& item = fItems[fCount - 1];
	item.type = Z_MSYX;
	item.size = int32(body.size());
	// An empty body gives null data with size 0.
	item.data = body.empty() ? nullptr : malloc(body.size());
	if (!body.empty())
		memcpy(item.data, body.data(), body.size());
	return *this;
}

// The block holds the meta type byte followed by the text. Its size is sizeOverride, or the text
// length plus 1, and size - 1 text bytes are copied at most. With "ab" and no override, size is 3
// and the zeroed 4-byte block holds type, 'a', 'b', 0. With an override of 0, only the type byte
// is written.
ItemList& ItemList::Meta(uint8 metaType, const std::string& text, int32 sizeOverride)
{
	Grow();
	ZItem& item = fItems[fCount - 1];
	size_t size = sizeOverride >= 0 ? size_t(sizeOverride) : text.size() + 1;
	uint8* block = static_cast<uint8*>(calloc(1, size + 1));
	block[0] = metaType;
	memcpy(block + 1, text.data(), std::min(text.size(), size > 0 ? size - 1 : 0));
	item.type = Z_MMTD;
	item.data = block;
	item.size = int32(size);
	return *this;
}

ItemList& ItemList::EndOfData()
{
	Grow();
	fItems[fCount - 1].type = Z_EODS;
	return *this;
}

// The pointer is stored as given; later release of the list clears it like any other item.
ItemList& ItemList::Raw(uint32 type, void* data, int32 size)
{
	Grow();
	ZItem& item = fItems[fCount - 1];
	item.type = type;
	item.data = data;
	item.size = size;
	return *this;
}

// An index out of range gives no events.
std::vector<MIDISeq> ItemList::events(int index) const
{
	if (index < 0 || index >= fCount)
		return {};
	return Snapshot(fItems + index, 1)[0].events();
}

std::string DescribeItem(const ItemCopy& item)
{
	char buffer[64];
	// The 64-byte buffer truncates longer descriptions.
	snprintf(buffer, sizeof(buffer), "'%s' size %d", FourCC(item.type).c_str(), item.size);
	return buffer;
}

}  // namespace vantrel

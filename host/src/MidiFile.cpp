/*
 * Reads and writes Standard MIDI Files and converts between ticks and microseconds. Reader checks
 * the header, then ReadTrack turns each MTrk chunk into Event records with absolute ticks. Run
 * sorts the events by tick then track and uses a TempoMap built from the tempo events to set each
 * event's time. Write groups events by track and emits a format 1 file, and WriteTrack encodes
 * each track with running status and escaped packets. TempoMap holds segments of constant tempo
 * and starts at 500000 µs per quarter note.
 */
#include <vantrel/MidiFile.h>
#include <vantrel/Runtime.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

namespace vantrel::smf {

namespace {

constexpr uint32 kDefaultTempo = 500000;
// The largest value four variable-length bytes can hold.
constexpr uint32 kLongestDelta = 0x0FFFFFFF;
// Larger files are refused before they are read.
constexpr size_t kLargestFile = size_t(256) << 20;

std::string Hex(unsigned value)
{
	char text[8];
	// 9 gives "0x09".
	snprintf(text, sizeof(text), "0x%02X", value);
	return text;
}

uint32 Be32(const uint8* p)
{
	return uint32(p[0]) << 24 | uint32(p[1]) << 16 | uint32(p[2]) << 8 | p[3];
}

uint16 Be16(const uint8* p)
{
	return uint16(p[0] << 8 | p[1]);
}

// The four-character code of a chunk as text, or its bytes in hex.
std::string ChunkName(const uint8* p)
{
	std::string name;
	for (int i = 0; i < 4; i++) {
		// Any byte outside printable ASCII shows all four as hex instead.
		if (p[i] < 0x20 || p[i] > 0x7E) {
			char text[16];
			snprintf(text, sizeof(text), "%02X %02X %02X %02X", p[0], p[1], p[2], p[3]);
			return text;
		}
		name += char(p[i]);
	}
	return "'" + name + "'";
}

// fPos and fEnd bound every read to the current chunk. Fail throws a UserError that names the file
// and the byte offset.
class Reader {
public:
	Reader(const uint8* bytes, size_t size, const std::string& name)
		: fBytes(bytes), fSize(size), fName(name)
	{
	}

	File Run();

private:
	[[noreturn]] void Fail(size_t at, const std::string& what) const
	{
		throw UserError(fName + ": byte " + std::to_string(at) + ": " + what);
	}
	uint8 Byte(const char* what);
	uint8 DataByte(uint8 status);
	uint32 Vlq(const char* what);
	const uint8* Take(uint32 length, const char* what);
	void ReadTrack(uint16 track);
	void Escaped(const uint8* bytes, uint32 length, size_t at, uint64 tick, uint16 track);
	Event& Add(uint64 tick, uint16 track, Kind kind);

	const uint8* fBytes;
	size_t fSize;
	std::string fName;
	size_t fPos = 0;
	size_t fEnd = 0;  // end of the chunk being read
	File fFile;
};

uint8 Reader::Byte(const char* what)
{
	// Bounded by the chunk's end, not the file's, so a track cannot read into the next chunk.
	if (fPos >= fEnd)
		Fail(fPos, std::string("the track ends inside ") + what);
	return fBytes[fPos++];
}

uint8 Reader::DataByte(uint8 status)
{
	uint8 byte = Byte("a MIDI message");
	if (byte & 0x80)
		Fail(fPos - 1, "status byte " + Hex(byte) + " where a data byte of " + Hex(status) + " belongs");
	return byte;
}

uint32 Reader::Vlq(const char* what)
{
	size_t at = fPos;
	uint32 value = 0;
	// Seven bits per byte, with the high bit meaning more follows: 0x81 0x00 gives 128. A fifth
	// byte is refused.
	for (int i = 0; i < 4; i++) {
		uint8 byte = Byte(what);
		value = value << 7 | (byte & 0x7F);
		if (!(byte & 0x80))
			return value;
	}
	Fail(at, std::string("a variable-length number (") + what + ") longer than four bytes");
}

const uint8* Reader::Take(uint32 length, const char* what)
{
	// Compared with the bytes left, so fPos + length is never formed.
	if (length > fEnd - fPos)
		Fail(fPos, std::string(what) + " of " + std::to_string(length) + " bytes runs past the end of its track ("
			+ std::to_string(fEnd - fPos) + " bytes left)");
	const uint8* start = fBytes + fPos;
	fPos += length;
	return start;
}

Event& Reader::Add(uint64 tick, uint16 track, Kind kind)
{
	Event& event = fFile.events.emplace_back();
	event.tick = tick;
	event.track = track;
	event.kind = kind;
	return event;
}

// An escaped packet: MIDI bytes to be sent as they stand. They are taken
// apart into whole messages; anything else is refused.
void Reader::Escaped(const uint8* bytes, uint32 length, size_t at, uint64 tick, uint16 track)
{
	// Each status byte takes its data bytes, and F0 runs to the next F7, which becomes a Sysex
	// event without either marker. Bytes 90 3C 40 give one channel event.
	for (uint32 i = 0; i < length;) {
		uint8 status = bytes[i];
		if (status < 0x80)
			Fail(at + i, "an escaped packet holds data byte " + Hex(status) + " with no status before it");
		if (status == 0xF0) {
			const uint8* end = static_cast<const uint8*>(memchr(bytes + i + 1, 0xF7, length - i - 1));
			if (!end)
				Fail(at + i, "an escaped packet ends inside a system-exclusive message");
			Add(tick, track, Kind::Sysex).data.assign(bytes + i + 1, end);
			i = uint32(end - bytes) + 1;
			continue;
		}
		if (status == 0xF7)
			Fail(at + i, "an escaped packet holds an end of exclusive (0xF7) with no message to end");
		int count = DataBytes(status);
		if (length - i - 1 < uint32(count))
			Fail(at + i, "an escaped packet ends inside message " + Hex(status));
		for (int k = 1; k <= count; k++)
			if (bytes[i + k] & 0x80)
				Fail(at + i + k, "status byte " + Hex(bytes[i + k]) + " where a data byte of " + Hex(status)
					+ " belongs");
		Event& event = Add(tick, track, status < 0xF0 ? Kind::Channel : Kind::System);
		event.status = status;
		event.data1 = count > 0 ? bytes[i + 1] : 0;
		event.data2 = count > 1 ? bytes[i + 2] : 0;
		i += 1 + uint32(count);
	}
}

void Reader::ReadTrack(uint16 track)
{
	// tick adds up the deltas; running keeps the last channel status for messages that omit it.
	uint64 tick = 0;
	uint8 running = 0;
	// A system-exclusive message sent in several packets: its body so far,
	// where it started and the tick of its first packet.
	bool open = false;
	std::vector<uint8> body;
	size_t openedAt = 0;
	uint64 openedTick = 0;
	while (fPos < fEnd) {
		tick += Vlq("a delta time");
		size_t at = fPos;
		uint8 byte = Byte("an event");
		if (byte < 0xF0) {
			uint8 status = byte;
			uint8 first;
			// A data byte reuses the running status: after 90 3C 40, the bytes 3E 40 make another
			// 0x90 message.
			if (byte < 0x80) {
				if (!running)
					Fail(at, "data byte " + Hex(byte) + " where an event must start (no running status)");
				status = running;
				first = byte;
			} else {
				first = DataByte(status);
			}
			// Only sysex continuation packets may come between the packets of an open sysex
			// message.
			if (open)
				Fail(at, "MIDI message " + Hex(status) + " inside the system-exclusive message started at byte "
					+ std::to_string(openedAt));
			running = status;
			Event& event = Add(tick, track, Kind::Channel);
			event.status = status;
			event.data1 = first;
			if (DataBytes(status) == 2)
				event.data2 = DataByte(status);
			continue;
		}
		if (byte == 0xF0 || byte == 0xF7) {
			uint32 length = Vlq("a system-exclusive length");
			size_t dataAt = fPos;
			const uint8* data = Take(length, byte == 0xF0 ? "a system-exclusive message" : "an escaped packet");
			// A packet ending in F7 closes the message, and that F7 is kept out of the body.
			bool ends = length > 0 && data[length - 1] == 0xF7;
			if (byte == 0xF0) {
				if (open)
					Fail(at, "a system-exclusive message starts inside the one started at byte "
						+ std::to_string(openedAt));
				body.assign(data, data + length - (ends ? 1 : 0));
				open = true;
				openedAt = at;
				openedTick = tick;
			} else if (open) {
				body.insert(body.end(), data, data + length - (ends ? 1 : 0));
			} else {
				Escaped(data, length, dataAt, tick, track);
				continue;
			}
			if (ends) {
				// The message belongs where it started.
				Add(openedTick, track, Kind::Sysex).data = std::move(body);
				body.clear();
				open = false;
			}
			continue;
		}
		// Other status bytes from F1 to FE are refused here.
		if (byte != 0xFF)
			Fail(at, "status byte " + Hex(byte) + " cannot start an event in a file (only inside an escaped packet)");
		uint8 type = Byte("a meta event");
		if (type & 0x80)
			Fail(at + 1, "meta event type " + Hex(type) + " is not a data byte");
		uint32 length = Vlq("a meta event length");
		const uint8* data = Take(length, "a meta event");
		if (type == 0x2F) {
			// Whatever follows the end of a track is not part of it.
			fPos = fEnd;
			break;
		}
		if (type == 0x51) {
			if (length != 3)
				Fail(at, "a tempo event holds 3 bytes, this one " + std::to_string(length));
			// Three big-endian bytes of microseconds per quarter note.
			uint32 tempo = uint32(data[0]) << 16 | uint32(data[1]) << 8 | data[2];
			if (tempo == 0)
				Fail(at, "a tempo of 0 microseconds per quarter note");
			Add(tick, track, Kind::Tempo).tempo = tempo;
			continue;
		}
		Event& event = Add(tick, track, Kind::Meta);
		event.status = type;
		event.data.assign(data, data + length);
	}
	if (open)
		Fail(fEnd, "the track ends inside the system-exclusive message started at byte " + std::to_string(openedAt));
	// A track always gets an end event at its last tick, whether or not it held an 0x2F meta
	// event.
	Add(tick, track, Kind::EndOfTrack);
}

File Reader::Run()
{
	if (fSize < 14 || memcmp(fBytes, "MThd", 4) != 0)
		Fail(0, "not a Standard MIDI File (it does not start with an 'MThd' header of 14 bytes)");
	uint32 headerLength = Be32(fBytes + 4);
	if (headerLength < 6)
		Fail(4, "the header is " + std::to_string(headerLength) + " bytes long; it needs 6");
	// fSize is at least 14 here, so fSize - 8 cannot wrap.
	if (headerLength > fSize - 8)
		Fail(4, "the header claims " + std::to_string(headerLength) + " bytes; the file ends before");
	fFile.format = Be16(fBytes + 8);
	uint16 tracks = Be16(fBytes + 10);
	uint16 division = Be16(fBytes + 12);
	if (fFile.format == 2)
		Fail(8, "format 2 (independent sequences) is not played; formats 0 and 1 are");
	if (fFile.format > 2)
		Fail(8, "unknown file format " + std::to_string(fFile.format));
	if (tracks == 0)
		Fail(10, "the header announces no track");
	if (division & 0x8000) {
		// The high byte is the negative frame rate: 0xE7 is -25, giving 25 fps, and the low byte
		// is ticks per frame.
		int fps = -int(int8(division >> 8));
		if (fps != 24 && fps != 25 && fps != 29 && fps != 30)
			Fail(12, "SMPTE time at " + std::to_string(fps) + " frames a second (24, 25, 29 or 30 are known)");
		if ((division & 0xFF) == 0)
			Fail(12, "SMPTE time with 0 ticks per frame");
		fFile.division = Division{0, fps, division & 0xFF};
	} else {
		if (division == 0)
			Fail(12, "0 ticks per quarter note");
		fFile.division = Division{division, 0, 0};
	}
	fFile.tracks = tracks;

	size_t pos = 8 + size_t(headerLength);
	// track counts only MTrk chunks, so the loop stops after the announced number; trailing bytes
	// are ignored.
	for (uint16 track = 0; track < tracks;) {
		if (fSize - pos < 8) {
			if (fSize - pos == 0)
				Fail(pos, "the header announces " + std::to_string(tracks) + " tracks; the file holds "
					+ std::to_string(track));
			Fail(pos, "the file ends inside a chunk header");
		}
		uint32 length = Be32(fBytes + pos + 4);
		if (length > fSize - pos - 8)
			Fail(pos, "chunk " + ChunkName(fBytes + pos) + " claims " + std::to_string(length)
				+ " bytes; the file holds " + std::to_string(fSize - pos - 8) + " more");
		// Chunks of other kinds are skipped, as the format asks.
		if (memcmp(fBytes + pos, "MTrk", 4) == 0) {
			fPos = pos + 8;
			fEnd = fPos + length;
			ReadTrack(track);
			track++;
		}
		pos += 8 + size_t(length);
	}

	// The stable sort keeps file order within a track at equal ticks; between tracks, the lower
	// track comes first.
	std::stable_sort(fFile.events.begin(), fFile.events.end(), [](const Event& a, const Event& b) {
		return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
	});
	// Tempo events are added in tick order, so each one extends the map's last segment.
	TempoMap tempo(fFile.division);
	for (const Event& event : fFile.events)
		if (event.kind == Kind::Tempo)
			tempo.AddAtTick(event.tick, event.tempo);
	for (Event& event : fFile.events)
		event.time = tempo.TimeOf(event.tick);
	// 86400000000 µs make one day.
	if (!fFile.events.empty() && fFile.events.back().time > kLongestFile)
		Fail(0, "the file would play for " + std::to_string(fFile.events.back().time / 86400000000) + " days");
	return std::move(fFile);
}

void PutVlq(std::vector<uint8>& out, uint32 value)
{
	uint8 bytes[5];
	int n = 0;
	// 128 gives 0x81 0x00, and 0 gives a single 0x00.
	do {
		bytes[n++] = value & 0x7F;
		value >>= 7;
	} while (value);
	while (n > 1)
		out.push_back(bytes[--n] | 0x80);
	out.push_back(bytes[0]);
}

void PutBe16(std::vector<uint8>& out, uint16 value)
{
	out.push_back(uint8(value >> 8));
	out.push_back(uint8(value));
}

// What the format can hold, so that a written file always reads back.
bool Writable(const Event& event)
{
	// WriteTrack skips any event failing this. Sysex must stay below kLongestDelta because its
	// written length is the size plus 1.
	switch (event.kind) {
	case Kind::Channel:
		return event.status >= 0x80 && event.status < 0xF0;
	case Kind::System:
		return event.status > 0xF0 && event.status != 0xF7;
	case Kind::Sysex:
		return event.data.size() < kLongestDelta;
	case Kind::Tempo:
		return event.tempo > 0 && event.tempo <= 0xFFFFFF;
	case Kind::Meta:
		return event.status < 0x80 && event.status != 0x2F && event.status != 0x51
			&& event.data.size() <= kLongestDelta;
	case Kind::EndOfTrack:
		return true;
	}
	return false;
}

// One track chunk; `events` in tick order.
void WriteTrack(std::vector<uint8>& out, const std::vector<const Event*>& events)
{
	// The four zero bytes hold the length until it is patched at the end.
	out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
	size_t start = out.size();
	uint64 last = 0;
	uint64 end = 0;
	uint8 running = 0;
	auto delta = [&](uint64 tick) {
		// Longer gaps than a delta can hold are bridged by empty text events.
		while (tick - last > kLongestDelta) {
			PutVlq(out, kLongestDelta);
			out.insert(out.end(), {0xFF, 0x01, 0x00});
			last += kLongestDelta;
			running = 0;
		}
		PutVlq(out, uint32(tick - last));
		last = tick;
	};
	for (const Event* event : events) {
		if (!Writable(*event))
			continue;
		// end follows the latest written tick, EndOfTrack events included, and the closing 0x2F
		// event is placed there.
		end = std::max(end, event->tick);
		switch (event->kind) {
		case Kind::EndOfTrack:
			break;
		case Kind::Channel:
			delta(event->tick);
			if (event->status != running)
				out.push_back(event->status);
			// Every non-channel event resets running, so the next channel message writes its
			// status byte again.
			running = event->status;
			out.push_back(event->data1 & 0x7F);
			if (DataBytes(event->status) == 2)
				out.push_back(event->data2 & 0x7F);
			break;
		case Kind::System: {
			// System messages are written as F7 escaped packets, which Escaped reads back as
			// System events.
			delta(event->tick);
			int count = DataBytes(event->status);
			out.push_back(0xF7);
			PutVlq(out, uint32(1 + count));
			out.push_back(event->status);
			if (count > 0)
				out.push_back(event->data1 & 0x7F);
			if (count > 1)
				out.push_back(event->data2 & 0x7F);
			running = 0;
			break;
		}
		case Kind::Sysex:
			delta(event->tick);
			out.push_back(0xF0);
			// The length counts the body plus the closing F7.
			PutVlq(out, uint32(event->data.size() + 1));
			out.insert(out.end(), event->data.begin(), event->data.end());
			out.push_back(0xF7);
			running = 0;
			break;
		case Kind::Tempo:
			delta(event->tick);
			out.insert(out.end(), {0xFF, 0x51, 0x03, uint8(event->tempo >> 16), uint8(event->tempo >> 8),
									  uint8(event->tempo)});
			running = 0;
			break;
		case Kind::Meta:
			delta(event->tick);
			out.push_back(0xFF);
			out.push_back(event->status);
			PutVlq(out, uint32(event->data.size()));
			out.insert(out.end(), event->data.begin(), event->data.end());
			running = 0;
			break;
		}
	}
	delta(end);
	out.insert(out.end(), {0xFF, 0x2F, 0x00});
	uint32 length = uint32(out.size() - start);
	// The length is patched big-endian into the four placeholder bytes.
	for (int i = 0; i < 4; i++)
		out[start - 4 + size_t(i)] = uint8(length >> (24 - 8 * i));
}

// a * b / c for c > 0, rounded down or to the nearest, at most int64's
// largest.
int64 Scale(uint64 a, uint64 b, uint64 c, bool nearest)
{
	// The 128-bit product cannot overflow. Adding c / 2 rounds to nearest: Scale(7, 1, 2, true) is
	// (7 + 1) / 2 = 4.
	unsigned __int128 product = (unsigned __int128)a * b + (nearest ? c / 2 : 0);
	unsigned __int128 result = product / c;
	constexpr uint64 largest = uint64(std::numeric_limits<int64>::max());
	return result > largest ? int64(largest) : int64(result);
}

}  // namespace

uint16 Division::Word() const
{
	// 25 fps at 40 ticks per frame gives 0xE728; a ppq value keeps 15 bits.
	if (Smpte())
		return uint16(uint8(-fps) << 8 | (ticksPerFrame & 0xFF));
	return uint16(ppq & 0x7FFF);
}

int DataBytes(uint8 status)
{
	// Channel messages from C0 to DF take one data byte and others two. F1 and F3 take one, F2
	// takes two, and other system bytes take none.
	if (status < 0xF0)
		return (status & 0xE0) == 0xC0 ? 1 : 2;
	if (status == 0xF1 || status == 0xF3)
		return 1;
	return status == 0xF2 ? 2 : 0;
}

File Read(const uint8* bytes, size_t size, const std::string& name)
{
	if (size > kLargestFile)
		throw UserError(name + ": " + std::to_string(size >> 20) + " MiB is too large for a MIDI file");
	return Reader(bytes, size, name).Run();
}

File Load(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw UserError(path + ": cannot open the MIDI file");
	// The size comes from seeking to the end, and is checked before any memory is allocated.
	in.seekg(0, std::ios::end);
	std::streamoff size = in.tellg();
	if (size < 0)
		throw UserError(path + ": cannot read the MIDI file");
	if (size_t(size) > kLargestFile)
		throw UserError(path + ": " + std::to_string(size >> 20) + " MiB is too large for a MIDI file");
	in.seekg(0);
	std::vector<uint8> bytes(size_t(size), 0);
	if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
		throw UserError(path + ": reading the MIDI file failed");
	return Read(bytes.data(), bytes.size(), path);
}

std::vector<uint8> Write(const File& file)
{
	// At least one track, and enough tracks for the highest track number used. The header is fixed
	// at format 1 with a 6-byte length.
	int tracks = std::max(file.tracks, 1);
	for (const Event& event : file.events)
		tracks = std::max(tracks, event.track + 1);
	std::vector<std::vector<const Event*>> byTrack(static_cast<size_t>(tracks));
	for (const Event& event : file.events)
		byTrack[event.track].push_back(&event);
	std::vector<uint8> out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
	PutBe16(out, uint16(std::min(tracks, 0xFFFF)));
	PutBe16(out, file.division.Word());
	for (auto& events : byTrack) {
		// Sorted by tick only; the stable sort keeps input order at equal ticks.
		std::stable_sort(events.begin(), events.end(), [](const Event* a, const Event* b) {
			return a->tick < b->tick;
		});
		WriteTrack(out, events);
	}
	return out;
}

TempoMap::TempoMap(Division division) : fDivision(division)
{
	// The first segment starts at tick 0 and time 0.
	fSegments.push_back(Segment{0, 0, kDefaultTempo});
}

void TempoMap::Add(Segment segment)
{
	Segment& last = fSegments.back();
	// A segment at the same tick and time replaces the last tempo, so of two tempo events at one
	// tick the later one wins.
	if (segment.tick == last.tick && segment.time == last.time)
		last.tempo = segment.tempo;
	else
		fSegments.push_back(segment);
}

void TempoMap::AddAtTick(uint64 tick, uint32 tempo)
{
	// Clamped to the last segment so that segments stay in tick order.
	tick = std::max(tick, fSegments.back().tick);
	Add(Segment{tick, TimeOf(tick), tempo});
}

void TempoMap::AddAtTime(int64 time, uint32 tempo)
{
	time = std::max(time, fSegments.back().time);
	Add(Segment{TickOf(time), time, tempo});
}

int64 TempoMap::TimeOf(uint64 tick) const
{
	// SMPTE time ignores tempo, and fps 29 is taken as 30000/1001 frames a second. At 25 fps and
	// 40 ticks per frame, tick 1000 is 1000000 µs. With 480 ppq at tempo 500000, tick 960 is also
	// 1000000 µs.
	if (fDivision.Smpte()) {
		uint64 tpf = uint64(fDivision.ticksPerFrame);
		if (fDivision.fps == 29)
			return Scale(tick, 1001000000, 30000 * tpf, false);
		return Scale(tick, 1000000, uint64(fDivision.fps) * tpf, false);
	}
	auto after = std::upper_bound(fSegments.begin(), fSegments.end(), tick,
		[](uint64 t, const Segment& s) { return t < s.tick; });
	const Segment& segment = *(after - 1);
	int64 span = Scale(tick - segment.tick, segment.tempo, uint64(fDivision.ppq), false);
	// Saturates at int64's largest instead of overflowing.
	return span > std::numeric_limits<int64>::max() - segment.time ? std::numeric_limits<int64>::max()
																	: segment.time + span;
}

uint64 TempoMap::TickOf(int64 time) const
{
	// Zero or negative time gives tick 0. Otherwise this inverts TimeOf, rounding to the nearest
	// tick: 1000000 µs at 480 ppq and tempo 500000 gives 960.
	if (time <= 0)
		return 0;
	if (fDivision.Smpte()) {
		uint64 tpf = uint64(fDivision.ticksPerFrame);
		if (fDivision.fps == 29)
			return uint64(Scale(uint64(time), 30000 * tpf, 1001000000, true));
		return uint64(Scale(uint64(time), uint64(fDivision.fps) * tpf, 1000000, true));
	}
	auto after = std::upper_bound(fSegments.begin(), fSegments.end(), time,
		[](int64 t, const Segment& s) { return t < s.time; });
	const Segment& segment = *(after - 1);
	return segment.tick + uint64(Scale(uint64(time - segment.time), uint64(fDivision.ppq), segment.tempo, true));
}

}  // namespace vantrel::smf

// Standard MIDI files: formats 0 and 1 read into timed events, and events
// written back as a format-1 file.
//
// The reader is strict where a file is plainly broken (a truncated chunk,
// a status byte where a data byte belongs, a data byte with no status to
// run on, a tempo event of the wrong length, a track that ends inside a
// system-exclusive message): it names the byte and gives up, so nothing
// of a damaged file is played. It is lenient where files in use differ:
// running status carries over meta and system-exclusive events, chunks
// other than tracks are skipped, a missing end-of-track is supplied, and
// anything after the announced tracks is ignored.
#pragma once

#include <SupportDefs.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vantrel::smf {

// How a file counts time: ticks per quarter note, or SMPTE frames per
// second and ticks per frame (tempo changes then move no event).
struct Division {
	int ppq = 960;  // 0 for SMPTE time
	int fps = 0;  // 24, 25, 29 (drop-frame, 29.97 frames a second) or 30
	int ticksPerFrame = 0;

	bool Smpte() const { return ppq == 0; }
	// The header's 16-bit division word.
	uint16 Word() const;
	bool operator==(const Division&) const = default;
};

enum class Kind : uint8 {
	Channel,  // status 0x80 to 0xEF and its data bytes
	System,  // a system common or real-time message (an escaped packet)
	Sysex,  // the body, without F0 and F7
	Meta,  // status holds the meta type; data its bytes
	Tempo,  // microseconds per quarter note
	EndOfTrack,
};

struct Event {
	uint64 tick = 0;
	// Microseconds from the start of the file, through the tempo map.
	int64 time = 0;
	uint16 track = 0;
	Kind kind = Kind::Channel;
	uint8 status = 0;
	uint8 data1 = 0;
	uint8 data2 = 0;
	uint32 tempo = 0;
	std::vector<uint8> data;

	bool operator==(const Event&) const = default;
};

struct File {
	int format = 1;
	int tracks = 0;
	Division division;
	// Read: in playing order (by tick, then track, then file order), each
	// track closed by one EndOfTrack. Written: any order.
	std::vector<Event> events;
};

// The longest a file may play: the span 'MTIM' stamps can tell apart.
constexpr int64 kLongestFile = int64(0x7FFFFFFF) * 1000;

// Reads a file held in memory; throws UserError "NAME: byte N: what is
// wrong" for anything that is not a sound format 0 or 1 file.
File Read(const uint8* bytes, size_t size, const std::string& name);
// Reads a file from disk (NAME is its path).
File Load(const std::string& path);

// A format-1 file of the events: each track's events in tick order (equal
// ticks keep their order in `events`), closed by an end-of-track at the
// latest of its events and its EndOfTrack events.
std::vector<uint8> Write(const File& file);

// Data bytes a channel or system message carries after its status.
int DataBytes(uint8 status);

// Ticks and microseconds of one file, through its tempo changes.
class TempoMap {
public:
	explicit TempoMap(Division division);
	// A tempo change at a tick (in tick order); its time follows.
	void AddAtTick(uint64 tick, uint32 tempo);
	// A tempo change at a time (in time order); its tick follows.
	void AddAtTime(int64 time, uint32 tempo);
	int64 TimeOf(uint64 tick) const;
	// The nearest tick; 0 for times before the start.
	uint64 TickOf(int64 time) const;

private:
	struct Segment {
		uint64 tick;
		int64 time;
		uint32 tempo;
	};
	void Add(Segment segment);

	Division fDivision;
	std::vector<Segment> fSegments;
};

}  // namespace vantrel::smf

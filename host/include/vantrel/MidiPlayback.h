// Standard MIDI files into and out of a diagram: a file played into an
// in-line port with each event at its time, and what leaves a port
// written as a format-1 file.
//
// Every list the player delivers starts with 'MTIM' (the time the list is
// due, in milliseconds of the system clock; the item's extra word holds
// the microseconds within that millisecond, 0 to 999) and 'MTRK' (the
// file's track, counted from 0). Then come, in file order, the events of
// that track due at that time: MIDI messages in one 'MIDI' packet (up to
// 32; a list holds at most one packet), system-exclusive messages as
// 'MSYX', tempo changes as 'MTPO' and other meta events, the end of each
// track included, as 'MMTD'.
#pragma once

#include <vantrel/ItemStreams.h>
#include <vantrel/MidiFile.h>
#include <vantrel/Runtime.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace vantrel {

// 'MTIM' value and extra word of a system time, and back: the system time
// (microseconds) of a stamp, taken to lie within 24 days of `near`.
void SetStamp(ZItem& item, bigtime_t time);
bigtime_t StampTime(const ZItem& item, bigtime_t near);

// Plays a file into an in-line port the way the host delivers (the port is
// called and what it passes goes on along its cords), each list when it is
// due. At speed 0 the lists go one after another as fast as the diagram
// takes them, stamped with the times the file gives them. The runtime
// counts as busy until the last list has been delivered.
class MidiFilePlayer {
public:
	// Reads and checks the whole file; throws UserError for an unknown or
	// source port and for a file that cannot be read or is malformed.
	MidiFilePlayer(Runtime& runtime, const std::string& portRef, const std::string& path, double speed = 1);
	~MidiFilePlayer();
	MidiFilePlayer(const MidiFilePlayer&) = delete;
	MidiFilePlayer& operator=(const MidiFilePlayer&) = delete;

	// Times count from `start` (system time).
	void Start(bigtime_t start);
	// Stops before the next list and joins the thread.
	void Stop();
	bool Finished() const { return fFeed.Finished(); }
	size_t Delivered() const { return fDelivered; }
	const smf::File& File() const { return fFile; }

private:
	void Run();
	// Builds the list starting at event `first`; returns the event after it.
	size_t Build(size_t first, bigtime_t stamp, ItemList& list) const;

	Element* fElement;
	std::string fPort;
	smf::File fFile;
	double fSpeed;
	bigtime_t fStart = 0;
	std::atomic<size_t> fDelivered{0};
	FeedThread fFeed;
};

// Keeps every MIDI message, system-exclusive message, tempo change and
// meta event leaving a port (a source port's deliveries, or what an
// in-line port passes on) and writes them as a format-1 file: at the time
// of the list's first 'MTIM' (its arrival when it has none) counted from
// the start, in the track of its first 'MTRK' (track 0 when it has none or
// -1). Ticks follow the tempo changes recorded.
class MidiFileRecorder {
public:
	// Creates the file at once, so that a file that cannot be written is
	// known before the run; throws UserError.
	MidiFileRecorder(Runtime& runtime, const std::string& portRef, const std::string& path,
		smf::Division division = {});
	~MidiFileRecorder();
	MidiFileRecorder(const MidiFileRecorder&) = delete;
	MidiFileRecorder& operator=(const MidiFileRecorder&) = delete;

	void Start(bigtime_t start);
	// Writes the file with what was recorded (once the port is quiet);
	// throws UserError when writing fails.
	void Finish();
	size_t Events() const;

private:
	struct Sink;
	std::shared_ptr<Sink> fSink;
	std::string fPath;
	smf::Division fDivision;
	bool fFinished = false;
};

}  // namespace vantrel

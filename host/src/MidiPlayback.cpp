/*
 * Plays a loaded standard MIDI file into an in-line port, and records what passes a port back into
 * a MIDI file. The player runs on its feed thread. Run walks the events in order, Build groups
 * each run of events that share a tick and track into one item list stamped with its due time, and
 * the list is injected once the feed's wait reaches that time. The recorder hooks the port's
 * observer, and its shared Sink turns each observed list into events under a lock. Finish stops
 * the sink, derives every tick from the recorded tempo changes and writes the file. In both
 * classes, Start sets the base time that stamps are measured from.
 */
#include <vantrel/MidiPlayback.h>
#include <vantrel/Streams.h>

#include <Packet.h>
#include <WakeOnTime.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vantrel {

// Splits a microsecond time into whole milliseconds, kept as the low 32 bits of the item's value,
// and the leftover microseconds, kept in extra: 1,234,567 becomes 1234 and 567.
void SetStamp(ZItem& item, bigtime_t time)
{
	item.type = Z_MTIM;
	set_zvalue(item, int32(uint32(time / 1000)));
	item.extra = uint32(time % 1000);
}

// Rebuilds a full time from a stamp whose milliseconds wrapped at 32 bits by reading the wrapped
// difference from near as a signed offset, which holds while the stamp lies within about 24 days
// of near. With nearMs 2^32+1 and a stored 4294967295, the difference is -2 and the result is
// 4294967295 ms; an extra of 1000 or more counts as no microseconds.
bigtime_t StampTime(const ZItem& item, bigtime_t near)
{
	int64 nearMs = near / 1000;
	int32 apart = int32(uint32(zvalue(item)) - uint32(nearMs));
	bigtime_t micros = item.extra < 1000 ? bigtime_t(item.extra) : 0;
	return (nearMs + apart) * 1000 + micros;
}

MidiFilePlayer::MidiFilePlayer(Runtime& runtime, const std::string& portRef, const std::string& path, double speed)
	: fSpeed(speed), fFeed(runtime)
{
	PortState& port = FindPort(runtime, portRef, "--play");
	if (!port.info->IsInline())
		throw UserError("--play " + portRef + ": \"" + port.info->name
			+ "\" is a source port; a file can only be played into an in-line port");
	// Slower than that, times would leave the span of the clock.
	if (!(speed == 0 || speed >= 0.001))
		throw UserError("--speed must be 0 or at least 0.001");
	// The speed test is written negated so that negative and NaN speeds are refused as well; the
	// file is loaded only after every check has passed.
	fElement = port.element;
	fPort = port.info->name;
	fFile = smf::Load(path);
}

MidiFilePlayer::~MidiFilePlayer()
{
	// Stop is called here too, so a player dropped without an explicit Stop still stops its feed.
	Stop();
}

void MidiFilePlayer::Start(bigtime_t start)
{
	// fStart is set before the feed starts, since Run reads it for every stamp and every wait.
	fStart = start;
	fFeed.Start([this] { Run(); });
}

void MidiFilePlayer::Stop()
{
	fFeed.Stop();
}

// Fills list with the events from first on that share its tick and track, led by a time stamp and
// a track item, and returns the index of the first event left out, where the next list begins.
// Channel and system messages gather into one packet; a full packet of kPacketSlots, or a packet
// already emitted because another kind of event came between, makes the next message end the list.
// first must be below the event count.
size_t MidiFilePlayer::Build(size_t first, bigtime_t stamp, ItemList& list) const
{
	const std::vector<smf::Event>& events = fFile.events;
	const smf::Event& head = events[first];
	// The stamp item is added as a plain value and then overwritten through SetStamp, so it also
	// carries the sub-millisecond part in extra.
	list.Value(Z_MTIM, 0);
	SetStamp(list[0], stamp);
	list.Value(Z_MTRK, head.track);
	std::vector<MIDISeq> packet;
	bool packed = false;
	size_t i = first;
	for (; i < events.size() && events[i].tick == head.tick && events[i].track == head.track; i++) {
		const smf::Event& event = events[i];
		if (event.kind == smf::Kind::Channel || event.kind == smf::Kind::System) {
			// One packet per list: the time sorter and others read only the first.
			if (packed || packet.size() == size_t(kPacketSlots))
				break;
			packet.push_back(MIDISeq{event.status, event.data1, event.data2, 0});
			continue;
		}
		// A non-message event closes the open packet first, so items keep the file's order.
		if (!packet.empty()) {
			list.Midi(packet);
			packet.clear();
			packed = true;
		}
		switch (event.kind) {
		case smf::Kind::Sysex:
			list.Sysex(event.data);
			break;
		case smf::Kind::Tempo:
			list.Value(Z_MTPO, int32(event.tempo));
			break;
		case smf::Kind::Meta:
			list.Meta(event.status, std::string(event.data.begin(), event.data.end()));
			break;
		// Any other kind, end of track among them, goes out as meta type 0x2F with no data, which
		// the recorder reads back as end of track.
		default:
			list.Meta(0x2F, std::string());
			break;
		}
	}
	if (!packet.empty())
		list.Midi(packet);
	return i;
}

// With a speed of 0 every list is injected at once, stamped with the start plus the event's own
// time. Otherwise each list waits until the start plus its time divided by the speed: at speed 2,
// an event at 2,000,000 µs is due 1,000,000 µs after the start.
void MidiFilePlayer::Run()
{
	if (fSpeed > 0)
		wake_on_time();
	const std::vector<smf::Event>& events = fFile.events;
	for (size_t i = 0; i < events.size() && !fFeed.Stopping();) {
		bigtime_t offset = fSpeed > 0 ? bigtime_t(double(events[i].time) / fSpeed) : 0;
		ItemList list;
		// Built before the wait, so that the wait ends right at the time.
		size_t next = Build(i, fStart + (fSpeed > 0 ? offset : events[i].time), list);
		// A failed wait ends playback without injecting the pending list.
		if (fSpeed > 0 && !fFeed.WaitUntil(fStart + offset))
			break;
		// Checked again so that a stop arriving during the wait, or with no wait at all, drops the
		// list instead of delivering it.
		if (fFeed.Stopping())
			break;
		InjectList(*fElement, fPort, list);
		fDelivered++;
		i = next;
	}
}

// Shared by the recorder and the observer closure, so observer calls that come after the recorder
// is gone still reach live memory; stopped turns them into no-ops.
struct MidiFileRecorder::Sink {
	std::mutex lock;
	bigtime_t start = 0;
	std::vector<smf::Event> events;
	bool stopped = false;

	void Record(const ZItem* items, int count);
};

// Converts one observed list into events. All of them are stamped with the list's first Z_MTIM
// item, or the current time when there is none, taken relative to start. Their track is the first
// Z_MTRK value, falling back to 0 when there is none, when it is negative, or when it is 0xFFFF or
// above. The time is worked out before the lock is taken.
void MidiFileRecorder::Sink::Record(const ZItem* items, int count)
{
	bigtime_t now = system_time();
	bigtime_t time = now;
	int32 track = -1;
	bool timed = false;
	bool tracked = false;
	for (int i = 0; i < count; i++) {
		if (items[i].type == Z_MTIM && !timed) {
			time = StampTime(items[i], now);
			timed = true;
		} else if (items[i].type == Z_MTRK && !tracked) {
			track = zvalue(items[i]);
			tracked = true;
		}
	}
	smf::Event stamp;
	stamp.time = time - start;
	stamp.track = track >= 0 && track < 0xFFFF ? uint16(track) : 0;
	std::lock_guard<std::mutex> guard(lock);
	if (stopped)
		return;
	auto add = [&](smf::Kind kind) -> smf::Event& {
		smf::Event& event = events.emplace_back(stamp);
		event.kind = kind;
		return event;
	};
	for (int i = 0; i < count; i++) {
		const ZItem& item = items[i];
		const uint8* bytes = static_cast<const uint8*>(item.data);
		switch (item.type) {
		case Z_MIDI: {
			if (!bytes)
				break;
			// A known size gives four bytes per slot, capped at kPacketSlots, so 12 bytes read 3
			// slots; a size of 0 reads every slot.
			int slots = item.size > 0 ? std::min(kPacketSlots, item.size / 4) : kPacketSlots;
			for (const MIDISeq& seq : PacketEvents(item.data, slots)) {
				// Bare F0 and F7 carry no message; bodies travel as 'MSYX'.
				if (seq.status < 0x80 || seq.status == 0xF0 || seq.status == 0xF7)
					continue;
				// Statuses below 0xF0 are recorded as channel messages, the rest as system ones.
				smf::Event& event = add(seq.status < 0xF0 ? smf::Kind::Channel : smf::Kind::System);
				event.status = seq.status;
				event.data1 = seq.data1;
				event.data2 = seq.data2;
			}
			break;
		}
		case Z_MSYX:
			// A null pointer or a non-positive size records an empty body.
			add(smf::Kind::Sysex).data.assign(bytes, bytes && item.size > 0 ? bytes + item.size : bytes);
			break;
		case Z_MTPO:
			// Only tempos from 1 to 0xFFFFFF, what fits in three bytes, are kept.
			if (zvalue(item) > 0 && zvalue(item) <= 0xFFFFFF)
				add(smf::Kind::Tempo).tempo = uint32(zvalue(item));
			break;
		case Z_MMTD: {
			if (!bytes || item.size < 1)
				break;
			uint8 type = bytes[0];
			// The three bytes after the type are read big-endian only when the item is exactly
			// four bytes long, so 07 A1 20 gives 500000; any other 0x51 item is kept as a plain
			// meta event.
			uint32 tempo = item.size == 4 ? uint32(bytes[1]) << 16 | uint32(bytes[2]) << 8 | bytes[3] : 0;
			if (type == 0x2F) {
				add(smf::Kind::EndOfTrack);
			} else if (type == 0x51 && tempo > 0) {
				add(smf::Kind::Tempo).tempo = tempo;
			} else {
				smf::Event& event = add(smf::Kind::Meta);
				event.status = type;
				// The meta body is everything after the type byte, and is empty for a one-byte
				// item.
				event.data.assign(bytes + 1, bytes + item.size);
			}
			break;
		}
		default:
			break;
		}
	}
}

MidiFileRecorder::MidiFileRecorder(Runtime& runtime, const std::string& portRef, const std::string& path,
	smf::Division division)
	: fSink(std::make_shared<Sink>()), fPath(path), fDivision(division)
{
	// The file is created up front, so a path that cannot be written fails now rather than in
	// Finish after the recording.
	PortState& port = FindPort(runtime, portRef, "--record");
	FILE* out = fopen(path.c_str(), "wb");
	if (!out)
		throw UserError(path + ": cannot create the MIDI file: " + strerror(errno));
	fclose(out);
	// An observer already on the port keeps running first; the new closure holds its own reference
	// to the sink.
	auto previous = port.observer;
	std::shared_ptr<Sink> sink = fSink;
	port.observer = [sink, previous](const ZItem* items, int count) {
		if (previous)
			previous(items, count);
		sink->Record(items, count);
	};
}

MidiFileRecorder::~MidiFileRecorder()
{
	// The observer stays installed on the port, so marking the sink stopped is what keeps later
	// calls from recording.
	std::lock_guard<std::mutex> guard(fSink->lock);
	fSink->stopped = true;
}

void MidiFileRecorder::Start(bigtime_t start)
{
	std::lock_guard<std::mutex> guard(fSink->lock);
	fSink->start = start;
}

size_t MidiFileRecorder::Events() const
{
	std::lock_guard<std::mutex> guard(fSink->lock);
	return fSink->events.size();
}

// Runs once, and later calls return at once. Marking the sink stopped freezes the event list, so
// nothing is added while the ticks are worked out.
void MidiFileRecorder::Finish()
{
	if (fFinished)
		return;
	fFinished = true;
	smf::File file;
	file.division = fDivision;
	{
		std::lock_guard<std::mutex> guard(fSink->lock);
		fSink->stopped = true;
		file.events = std::move(fSink->events);
	}
	// Tempo changes in time order make the map; every event's tick follows.
	std::vector<const smf::Event*> tempos;
	for (const smf::Event& event : file.events)
		if (event.kind == smf::Kind::Tempo)
			tempos.push_back(&event);
	// stable_sort keeps tempo changes that share a time in the order they were recorded.
	std::stable_sort(tempos.begin(), tempos.end(),
		[](const smf::Event* a, const smf::Event* b) { return a->time < b->time; });
	smf::TempoMap map(fDivision);
	for (const smf::Event* tempo : tempos)
		map.AddAtTime(tempo->time, tempo->tempo);
	// Events keep their recorded order; only their ticks are derived, from their times through the
	// tempo map.
	for (smf::Event& event : file.events)
		event.tick = map.TickOf(event.time);
	std::vector<uint8> bytes = smf::Write(file);
	FILE* out = fopen(fPath.c_str(), "wb");
	if (!out)
		throw UserError(fPath + ": cannot create the MIDI file: " + strerror(errno));
	// A short write and a failing close both count as failure.
	bool written = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
	if (fclose(out) != 0 || !written)
		throw UserError(fPath + ": writing the MIDI file failed: " + strerror(errno));
}

}  // namespace vantrel

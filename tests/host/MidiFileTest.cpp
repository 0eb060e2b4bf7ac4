// Standard MIDI files: the reader and writer on files built byte by byte,
// and files played into a diagram and recorded from it by the vantrel
// binary.

#include <CliRun.h>

#include <vantrel/ItemJson.h>
#include <vantrel/MidiFile.h>
#include <vantrel/Runtime.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using namespace vantrel;
using smf::Kind;

namespace {

using Bytes = std::vector<uint8>;

void Vlq(Bytes& out, uint32 value)
{
	Bytes reversed{uint8(value & 0x7F)};
	while (value >>= 7)
		reversed.push_back(uint8((value & 0x7F) | 0x80));
	out.insert(out.end(), reversed.rbegin(), reversed.rend());
}

void Be(Bytes& out, uint32 value, int bytes)
{
	for (int i = bytes - 1; i >= 0; i--)
		out.push_back(uint8(value >> (8 * i)));
}

// A track chunk: events as delta time and bytes, written as given (running
// status, escapes and all).
struct Track {
	Bytes body;
	Track& At(uint32 delta, std::initializer_list<uint8> bytes)
	{
		Vlq(body, delta);
		body.insert(body.end(), bytes);
		return *this;
	}
	Track& At(uint32 delta, const Bytes& bytes)
	{
		Vlq(body, delta);
		body.insert(body.end(), bytes.begin(), bytes.end());
		return *this;
	}
	Track& End(uint32 delta = 0) { return At(delta, {0xFF, 0x2F, 0x00}); }
};

Bytes Header(int format, int tracks, uint16 division)
{
	Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
	Be(out, uint32(format), 2);
	Be(out, uint32(tracks), 2);
	Be(out, division, 2);
	return out;
}

Bytes Chunk(const char* id, const Bytes& body)
{
	Bytes out(id, id + 4);
	Be(out, uint32(body.size()), 4);
	out.insert(out.end(), body.begin(), body.end());
	return out;
}

Bytes MidiFileOf(int format, uint16 division, std::initializer_list<Track> tracks)
{
	Bytes out = Header(format, int(tracks.size()), division);
	for (const Track& track : tracks) {
		Bytes chunk = Chunk("MTrk", track.body);
		out.insert(out.end(), chunk.begin(), chunk.end());
	}
	return out;
}

smf::File ReadBytes(const Bytes& bytes)
{
	return smf::Read(bytes.data(), bytes.size(), "t.mid");
}

std::string Temp(const std::string& name)
{
	return (fs::path(::testing::TempDir()) / name).string();
}

std::string Save(const std::string& name, const Bytes& bytes)
{
	std::string path = Temp(name);
	std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
	return path;
}

// What an event is, without the time the tempo map gives it.
std::string Describe(const smf::Event& e)
{
	char text[64];
	snprintf(text, sizeof(text), "t%u @%llu k%d %02x %d %d T%u [%zu]", e.track, (unsigned long long)e.tick,
		int(e.kind), e.status, e.data1, e.data2, e.tempo, e.data.size());
	return text;
}

// The events of each track in order, described.
std::vector<std::vector<std::string>> ByTrack(const smf::File& file)
{
	std::vector<std::vector<std::string>> tracks;
	for (const smf::Event& event : file.events) {
		if (tracks.size() <= event.track)
			tracks.resize(event.track + 1u);
		tracks[event.track].push_back(Describe(event));
	}
	return tracks;
}

using vantrel::testing::JsonLines;
using Result = vantrel::testing::CommandResult;

Result Vantrel(const std::string& arguments)
{
	return vantrel::testing::RunWithErrors(
		std::string(VANTREL_CLI) + " --modules " + VANTREL_MODULE_DIR + " " + arguments, "/dev/null",
		Temp("midifile-errors.txt"));
}

// A mark clearer clears marks the file's events do not have: an empty
// chain.
std::string PassDiagram()
{
	static std::string path;
	if (path.empty()) {
		path = Temp("midifile-pass.json");
		std::ofstream(path) << R"({"elements": [{"id": "pass", "module": "Tagwipe"}]})";
	}
	return path;
}

// Every kind of event a file holds: a tempo track with three tempo changes
// and a time signature; all seven channel messages on all 16 channels,
// some in running status (also across a meta event); a 64 KiB
// system-exclusive message; one sent in three packets; escaped real-time
// and system common messages; meta events of several types.
Bytes EveryEventFile()
{
	Track tempo;
	tempo.At(0, {0xFF, 0x03, 0x05, 'T', 'e', 'm', 'p', 'o'})
		.At(0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08})
		.At(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20})  // 120 bpm
		.At(480, {0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90})  // 240 bpm
		.At(240, {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40})  // 60 bpm
		.End(960);
	Track channels;
	channels.At(0, {0xFF, 0x03, 0x04, 'K', 'e', 'y', 's'});
	for (uint8 c = 0; c < 16; c++) {
		channels.At(c == 0 ? 0 : 7, {uint8(0x90 | c), uint8(60 + c), 100})
			.At(0, {uint8(62 + c), 90})  // running status
			.At(0, {0xFF, 0x01, 0x01, 'x'})
			.At(1, {uint8(64 + c), 80})  // still running, across the meta event
			.At(3, {uint8(0xA0 | c), uint8(60 + c), 30})
			.At(3, {uint8(0xB0 | c), 7, uint8(c * 8)})
			.At(3, {uint8(0xC0 | c), uint8(c)})
			.At(0, {uint8(c + 1)})  // running status with one data byte
			.At(3, {uint8(0xD0 | c), 55})
			.At(3, {uint8(0xE0 | c), 0x00, 0x40})
			.At(3, {uint8(0x80 | c), uint8(60 + c), 64})
			.At(0, {uint8(0x90 | c), uint8(62 + c), 0});  // a note-on of velocity 0 stays one
	}
	channels.End(10);
	Bytes big{0xF0};
	Vlq(big, 65536 + 1);
	for (int i = 0; i < 65536; i++)
		big.push_back(uint8(i % 127));
	big.push_back(0xF7);
	Track system;
	system.At(5, big)
		.At(20, {0xF0, 0x03, 0x41, 0x10, 0x42})  // first packet of three
		.At(0, {0xFF, 0x06, 0x01, 'm'})  // a meta event between packets
		.At(10, {0xF7, 0x02, 0x12, 0x40})
		.At(10, {0xF7, 0x02, 0x00, 0xF7})  // last packet
		.At(4, {0xF7, 0x01, 0xF8})  // clock
		.At(0, {0xF7, 0x03, 0xF2, 0x10, 0x20})  // song position
		.At(0, {0xF7, 0x03, 0xF0, 0x7E, 0xF7})  // a whole message escaped
		.At(3, {0xFF, 0x00, 0x02, 0x00, 0x07})
		.At(0, {0xFF, 0x59, 0x02, 0xFD, 0x01})
		.At(0, {0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41})
		.End(2);
	return MidiFileOf(1, 480, {tempo, channels, system});
}

}  // namespace

TEST(MidiFile, ReadsEveryEventKindWithItsTickTrackAndTime)
{
	smf::File file = ReadBytes(EveryEventFile());
	EXPECT_EQ(file.format, 1);
	EXPECT_EQ(file.tracks, 3);
	EXPECT_EQ(file.division, (smf::Division{480, 0, 0}));
	auto tracks = ByTrack(file);
	ASSERT_EQ(tracks.size(), 3u);
	EXPECT_EQ(tracks[0].size(), 6u);
	// Per channel: 11 channel messages and 1 meta event; the track name
	// and the end.
	EXPECT_EQ(tracks[1].size(), 16u * 12 + 2);

	// Playing order: by tick, then track; each event at its tempo's time.
	for (size_t i = 1; i < file.events.size(); i++) {
		const smf::Event& a = file.events[i - 1];
		const smf::Event& b = file.events[i];
		EXPECT_TRUE(a.tick < b.tick || (a.tick == b.tick && a.track <= b.track)) << i;
	}
	auto find = [&](auto predicate) {
		for (const smf::Event& event : file.events)
			if (predicate(event))
				return event;
		ADD_FAILURE() << "not found";
		return smf::Event{};
	};
	// 480 ticks at 120 bpm = 0.5 s; 240 at 240 bpm = 0.125 s; then 60 bpm.
	smf::Event end0 = find([](auto& e) { return e.track == 0 && e.kind == Kind::EndOfTrack; });
	EXPECT_EQ(end0.tick, 1680u);
	EXPECT_EQ(end0.time, 500000 + 125000 + 2000000);

	// Running status across the meta event: channel 0's third note.
	smf::Event third = find([](auto& e) { return e.kind == Kind::Channel && e.data1 == 64 && e.status == 0x90; });
	EXPECT_EQ(third.tick, 1u);
	EXPECT_EQ(third.data2, 80);
	smf::Event program = find([](auto& e) { return e.kind == Kind::Channel && e.status == 0xC5 && e.data1 == 6; });
	EXPECT_EQ(program.data2, 0);
	smf::Event silent = find([](auto& e) { return e.status == 0x9F && e.data2 == 0; });
	EXPECT_EQ(silent.kind, Kind::Channel);

	// The 64 KiB message whole; the one sent in three packets as one
	// message at the tick of its first packet; escapes taken apart.
	smf::Event big = find([](auto& e) { return e.kind == Kind::Sysex && e.data.size() > 1000; });
	EXPECT_EQ(big.data.size(), 65536u);
	EXPECT_EQ(big.data[65535], 65535 % 127);
	smf::Event parts = find([](auto& e) { return e.kind == Kind::Sysex && e.tick == 25; });
	EXPECT_EQ(parts.data, (Bytes{0x41, 0x10, 0x42, 0x12, 0x40, 0x00}));
	smf::Event clock = find([](auto& e) { return e.kind == Kind::System && e.status == 0xF8; });
	EXPECT_EQ(clock.tick, 49u);
	smf::Event position = find([](auto& e) { return e.kind == Kind::System && e.status == 0xF2; });
	EXPECT_EQ(position.data1, 0x10);
	EXPECT_EQ(position.data2, 0x20);
	EXPECT_EQ(find([](auto& e) { return e.kind == Kind::Sysex && e.tick == 49; }).data, Bytes{0x7E});
	smf::Event key = find([](auto& e) { return e.kind == Kind::Meta && e.status == 0x59; });
	EXPECT_EQ(key.data, (Bytes{0xFD, 0x01}));
	EXPECT_EQ(find([](auto& e) { return e.kind == Kind::Meta && e.status == 0x00; }).data, (Bytes{0x00, 0x07}));
}

TEST(MidiFile, WrittenAndReadAgainHoldsTheSameEvents)
{
	smf::File file = ReadBytes(EveryEventFile());
	Bytes written = smf::Write(file);
	smf::File again = ReadBytes(written);
	EXPECT_EQ(again.format, 1);
	EXPECT_EQ(again.division, file.division);
	EXPECT_EQ(ByTrack(again), ByTrack(file));
	for (size_t i = 0; i < file.events.size(); i++)
		ASSERT_EQ(again.events[i], file.events[i]) << Describe(file.events[i]);

	// What a file cannot hold is left out, so that it still reads back.
	smf::File odd;
	for (auto [kind, status, size] : {std::tuple{Kind::Meta, 0x51, 1}, std::tuple{Kind::Meta, 0x2F, 0},
			 std::tuple{Kind::Meta, 0x85, 0}, std::tuple{Kind::Channel, 0x40, 0}, std::tuple{Kind::System, 0xF0, 0},
			 std::tuple{Kind::Tempo, 0, 0}, std::tuple{Kind::Channel, 0x91, 0}}) {
		smf::Event& event = odd.events.emplace_back();
		event.kind = kind;
		event.status = uint8(status);
		event.data.resize(size_t(size));
		event.tick = 10;
	}
	smf::File kept = ReadBytes(smf::Write(odd));
	ASSERT_EQ(kept.events.size(), 2u);
	EXPECT_EQ(kept.events[0].status, 0x91);
	EXPECT_EQ(kept.events[1].kind, Kind::EndOfTrack);
	EXPECT_EQ(kept.events[1].tick, 10u);

	// Format 0 and SMPTE time: 25 frames of 40 ticks, a millisecond a tick;
	// 29.97 frames a second; a tempo change moves nothing.
	Track one;
	one.At(0, {0x90, 60, 100}).At(0, {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}).At(1500, {0x80, 60, 0}).End();
	for (auto [division, time] : {std::pair<uint16, int64>{uint16(0xE728), 1500000},
			 std::pair<uint16, int64>{uint16(0xE350), 625625}}) {
		smf::File smpte = ReadBytes(MidiFileOf(0, division, {one}));
		ASSERT_TRUE(smpte.division.Smpte());
		EXPECT_EQ(smpte.events.back().time, time);
		smf::File back = ReadBytes(smf::Write(smpte));
		EXPECT_EQ(back.division, smpte.division);
		EXPECT_EQ(ByTrack(back), ByTrack(smpte));
	}
}

TEST(MidiFile, TicksComeBackFromTimesThroughTheTempoMap)
{
	// Times rounded down to the microsecond give back their ticks, for
	// fine divisions too; the recorder relies on it.
	for (int ppq : {96, 480, 960, 15360}) {
		smf::Division division{ppq, 0, 0};
		smf::TempoMap forward(division);
		forward.AddAtTick(0, 500000);
		forward.AddAtTick(uint64(ppq) * 3 + 7, 333333);
		forward.AddAtTick(uint64(ppq) * 5 + 1, 1234567);
		smf::TempoMap back(division);
		back.AddAtTime(forward.TimeOf(0), 500000);
		back.AddAtTime(forward.TimeOf(uint64(ppq) * 3 + 7), 333333);
		back.AddAtTime(forward.TimeOf(uint64(ppq) * 5 + 1), 1234567);
		for (uint64 tick = 0; tick < uint64(ppq) * 8; tick += 1 + tick / 7)
			ASSERT_EQ(back.TickOf(forward.TimeOf(tick)), tick) << ppq;
	}
}

TEST(MidiFile, MalformedFilesGetOneMessageNamingTheByte)
{
	Track good;
	good.At(0, {0x90, 60, 100}).End();
	Bytes truncated = MidiFileOf(0, 96, {good});
	truncated.resize(truncated.size() - 3);
	Bytes extraTracks = Header(1, 3, 96);
	Bytes goodChunk = Chunk("MTrk", good.body);
	extraTracks.insert(extraTracks.end(), goodChunk.begin(), goodChunk.end());
	Bytes hugeChunk = Header(0, 1, 96);
	Bytes chunkHead = Chunk("MTrk", {});
	chunkHead[4] = 0x7F;
	hugeChunk.insert(hugeChunk.end(), chunkHead.begin(), chunkHead.end());
	hugeChunk.insert(hugeChunk.end(), {0x00, 0x90, 0x3C, 0x40});
	struct Case {
		Bytes bytes;
		std::string message;
	} cases[] = {
		{{}, "t.mid: byte 0: not a Standard MIDI File"},
		{Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'R', 'M', 'I', 'D', 0, 0}, "byte 0: not a Standard MIDI File"},
		{MidiFileOf(2, 96, {good}), "byte 8: format 2 (independent sequences) is not played"},
		{MidiFileOf(0, 0, {good}), "byte 12: 0 ticks per quarter note"},
		{MidiFileOf(0, 0xE500, {good}), "SMPTE time at 27 frames a second"},
		{truncated, "byte 14: chunk 'MTrk' claims 8 bytes; the file holds 5 more"},
		{hugeChunk, "claims 2130706432 bytes"},
		{extraTracks, "the header announces 3 tracks; the file holds 1"},
		{MidiFileOf(0, 96, {Track().At(0, {0x3C, 0x40}).End()}),
			"byte 23: data byte 0x3C where an event must start (no running status)"},
		{MidiFileOf(0, 96, {Track().At(0, {0x90, 0x3C, 0x90}).End()}),
			"byte 25: status byte 0x90 where a data byte of 0x90 belongs"},
		{MidiFileOf(0, 96, {Track().At(0, {0xF8}).End()}), "status byte 0xF8 cannot start an event"},
		{MidiFileOf(0, 96, {Track().At(0, {0xFF, 0x51, 0x01, 0x07}).End()}),
			"a tempo event holds 3 bytes, this one 1"},
		{MidiFileOf(0, 96, {Track().At(0, {0xFF, 0x51, 0x03, 0, 0, 0}).End()}),
			"a tempo of 0 microseconds per quarter note"},
		{MidiFileOf(0, 96, {Track().At(0, {0xFF, 0x00})}), "the track ends inside a meta event length"},
		{MidiFileOf(0, 96, {Track().At(0, {0xFF, 0x01, 0x05, 'a'})}), "a meta event of 5 bytes runs past the end"},
		{MidiFileOf(0, 96, {Track().At(0, {0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x01}).End()}),
			"byte 25: a variable-length number (a meta event length) longer than four bytes"},
		{MidiFileOf(0, 96, {Track().At(0, {0xF0, 0x02, 0x41, 0x42}).At(1, {0x90, 60, 1}).End()}),
			"MIDI message 0x90 inside the system-exclusive message started at byte 23"},
		{MidiFileOf(0, 96, {Track().At(0, {0xF0, 0x02, 0x41, 0x42}).End()}),
			"the track ends inside the system-exclusive message started at byte 23"},
		{MidiFileOf(0, 96, {Track().At(0, {0xF7, 0x02, 0x41, 0x42}).End()}),
			"an escaped packet holds data byte 0x41 with no status"},
		{MidiFileOf(0, 96, {Track().At(0, {0xF7, 0x02, 0xF2, 0x01}).End()}),
			"an escaped packet ends inside message 0xF2"},
		{MidiFileOf(0, 96, {Track().At(0x0FFFFFFF, {0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}).At(0x0FFFFFFF,
			{0x90, 60, 1}).End()}), "the file would play for "},
	};
	for (const Case& c : cases) {
		try {
			ReadBytes(c.bytes);
			ADD_FAILURE() << "accepted; expected: " << c.message;
		} catch (const UserError& error) {
			EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
				<< error.what() << "\nexpected: " << c.message;
		}
	}
}

TEST(MidiFile, LenientWhereFilesInUseDiffer)
{
	// An unknown chunk is skipped, a missing end of track supplied, and
	// what follows the end of a track or the last announced track ignored.
	Bytes bytes = Header(0, 1, 96);
	Bytes alien = Chunk("XFIH", {1, 2, 3});
	bytes.insert(bytes.end(), alien.begin(), alien.end());
	Bytes track = Chunk("MTrk", Track().At(0, {0x90, 60, 100}).At(5, {0x80, 60, 0}).End(3).At(0, {0x90, 1, 1}).body);
	bytes.insert(bytes.end(), track.begin(), track.end());
	bytes.insert(bytes.end(), {0, 0, 0});
	smf::File file = ReadBytes(bytes);
	ASSERT_EQ(file.events.size(), 3u);
	EXPECT_EQ(file.events[2].kind, Kind::EndOfTrack);
	EXPECT_EQ(file.events[2].tick, 8u);
	smf::File open = ReadBytes(MidiFileOf(0, 96, {Track().At(0, {0x90, 60, 100}).At(4, {0x80, 60, 0})}));
	ASSERT_EQ(open.events.size(), 3u);
	EXPECT_EQ(open.events[2].kind, Kind::EndOfTrack);
	EXPECT_EQ(open.events[2].tick, 4u);
}

TEST(MidiFileCli, PlayedThroughAnEmptyChainAndRecordedHoldsTheSameEventsAtTheSameTicks)
{
	std::string in = Save("every.mid", EveryEventFile());
	std::string out = Temp("every-out.mid");
	Result run = Vantrel("run " + PassDiagram() + " --idle-ms 100 --speed 0 --play pass " + in + " --record pass "
		+ out + " --dump-from pass");
	ASSERT_EQ(run.status, 0) << run.errors;
	EXPECT_EQ(run.errors, "");
	smf::File played = smf::Load(in);
	smf::File recorded = smf::Load(out);
	EXPECT_EQ(recorded.format, 1);
	EXPECT_EQ(recorded.division, played.division);
	EXPECT_EQ(ByTrack(recorded), ByTrack(played));

	// The lists as they left the port: stamps from the start in file time,
	// the track, at most one packet, in playing order.
	std::vector<Json> lines = JsonLines(run.output);
	ASSERT_FALSE(lines.empty());
	int64 first = -1;
	int64 previous = 0;
	size_t events = 0;
	for (const Json& line : lines) {
		const Json& items = line["items"];
		ASSERT_GE(items.size(), 3u) << line;
		ASSERT_TRUE(items[0].contains("MTIM")) << line;
		ASSERT_TRUE(items[1].contains("MTRK")) << line;
		int64 stamp = items[0]["MTIM"].get<int64>() * 1000 + items[0].value("extra", 0);
		if (first < 0)
			first = stamp;
		EXPECT_GE(stamp, previous);
		previous = stamp;
		int packets = 0;
		for (size_t i = 2; i < items.size(); i++) {
			packets += items[i].contains("MIDI");
			events += items[i].contains("MIDI") ? items[i]["MIDI"].size() : 1;
		}
		EXPECT_LE(packets, 1) << line;
	}
	EXPECT_EQ(events, played.events.size());
	EXPECT_EQ(previous - first, played.events.back().time);
	// The first list: the tempo track's events at tick 0 (the extra word is
	// left out of a dump when it is 0).
	Json head = lines[0]["items"];
	EXPECT_EQ(head[0]["MTIM"].get<int64>(), first / 1000);
	head.erase(0);
	EXPECT_EQ(head.dump(), R"([{"MTRK":0},{"MMTD":{"meta":3,"text":"Tempo"}},)"
						   R"({"MMTD":{"meta":88,"text":"\u0004\u0002\u0018\b"}},{"MTPO":500000}])");
}

TEST(MidiFileCli, RealTimePlaybackKeepsTheRunGoingAndStampsWithTheScheduledTimes)
{
	// Notes 0.4 s apart with an idle period of 0.1 s: the run waits for the
	// file. The recording, from the stamps, has the same ticks.
	Track notes;
	notes.At(0, {0x90, 60, 100}).At(384, {0x80, 60, 0}).At(0, {0x90, 62, 100}).At(384, {0x80, 62, 0}).End();
	std::string in = Save("timed.mid", MidiFileOf(0, 480, {notes}));
	std::string out = Temp("timed-out.mid");
	Result run = Vantrel("run " + PassDiagram() + " --idle-ms 100 --play pass " + in + " --record pass " + out
		+ " --dump-from pass");
	ASSERT_EQ(run.status, 0) << run.errors;
	std::vector<Json> lines = JsonLines(run.output);
	ASSERT_EQ(lines.size(), 3u) << run.output;
	double lateness = 0;
	for (size_t i = 0; i < 3; i++) {
		double due = 0.4 * double(i);
		double at = lines[i]["at"].get<double>();
		EXPECT_GE(at, due - 1e-3);
		lateness = std::max(lateness, at - due);
	}
	// Generous for a loaded machine under sanitizers; bench/ measures it.
	EXPECT_LT(lateness, 0.25);
	smf::File played = smf::Load(in);
	smf::File recorded = smf::Load(out);
	EXPECT_EQ(ByTrack(recorded), ByTrack(played));
}

TEST(MidiFileCli, ListsWithoutStampsAreRecordedAtTheirArrivalInTrackZero)
{
	std::string items = Temp("arrival.jsonl");
	std::ofstream(items) << "{\"at\": 0.3, \"items\": [{\"MIDI\": [[144, 60, 100]]}, {\"MSYX\": \"7e7f\"}]}\n"
							"[{\"MTRK\": 2}, {\"MTPO\": 250000}, {\"MIDI\": [[128, 60, 0]]}]\n";
	std::string out = Temp("arrival.mid");
	Result run = Vantrel("run " + PassDiagram() + " --idle-ms 100 --items-to pass " + items + " --record pass " + out);
	ASSERT_EQ(run.status, 0) << run.errors;
	smf::File recorded = smf::Load(out);
	EXPECT_EQ(recorded.division, (smf::Division{960, 0, 0}));
	auto tracks = ByTrack(recorded);
	ASSERT_EQ(tracks.size(), 3u);
	// Track 1 is empty; track 2 has the tempo change and the note-off.
	EXPECT_EQ(tracks[0].size(), 3u);
	EXPECT_EQ(tracks[1].size(), 1u);
	EXPECT_EQ(tracks[2].size(), 3u);
	// 120 bpm at 960 ticks per quarter note: 1,920 ticks a second.
	const smf::Event* on = nullptr;
	const smf::Event* sysex = nullptr;
	for (const smf::Event& event : recorded.events) {
		if (event.kind == Kind::Channel && event.track == 0)
			on = &event;
		if (event.kind == Kind::Sysex)
			sysex = &event;
	}
	ASSERT_TRUE(on && sysex);
	EXPECT_GE(on->tick, 0.3 * 1920 - 2);
	EXPECT_LT(on->tick, 0.6 * 1920);
	EXPECT_EQ(sysex->data, (Bytes{0x7E, 0x7F}));
	EXPECT_EQ(sysex->track, 0);
	EXPECT_EQ(sysex->tick, on->tick);
}

TEST(MidiFileCli, AMalformedFileIsOneErrorAndNothingPlays)
{
	Bytes bad = EveryEventFile();
	bad.resize(bad.size() / 2);
	std::string path = Save("bad.mid", bad);
	std::string out = Temp("bad-out.mid");
	for (const std::string& file : {path, Temp("missing.mid")}) {
		Result run = Vantrel("run " + PassDiagram() + " --record pass " + out + " --play pass " + file
			+ " --dump-from pass");
		EXPECT_EQ(run.status, 2);
		EXPECT_EQ(run.output, "");
		EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
		EXPECT_EQ(run.errors.rfind("vantrel: " + file + ": ", 0), 0u) << run.errors;
	}
	Result source = Vantrel("run " + PassDiagram() + " --play nowhere " + path);
	EXPECT_EQ(source.status, 2);
	EXPECT_NE(source.errors.find("nowhere"), std::string::npos) << source.errors;
}

TEST(MidiFileCli, ALongFileStopsPromptlyAtTheEndOfTheRun)
{
	// A minute of notes, cut off by --for: the run ends on time and the
	// recording holds what was played.
	Track minute;
	for (int i = 0; i < 120; i++)
		minute.At(i == 0 ? 0 : 480, {0x90, 60, 100});
	minute.End();
	std::string in = Save("minute.mid", MidiFileOf(0, 480, {minute}));
	std::string out = Temp("minute-out.mid");
	bigtime_t started = system_time();
	Result run = Vantrel("run " + PassDiagram() + " --for 0.7 --play pass " + in + " --record pass " + out);
	bigtime_t took = system_time() - started;
	ASSERT_EQ(run.status, 0) << run.errors;
	EXPECT_LT(took, 10000000);
	smf::File recorded = smf::Load(out);
	ASSERT_GE(recorded.events.size(), 2u);
	EXPECT_LE(recorded.events.size(), 4u);
	EXPECT_EQ(recorded.events[1].tick, 480u);
}

TEST(MidiFileCli, TheExampleFileGoesThroughTheFiltersAtItsTicks)
{
	// As a batch: what reaches the system MIDI port, recorded.
	std::string out = Temp("tune-filtered.mid");
	std::string source = VANTREL_SOURCE_DIR;
	Result run = Vantrel("run " + source + "/examples/tune-file.json --speed 0 --play vel " + source
		+ "/examples/tune.mid --record out.MIDI " + out);
	ASSERT_EQ(run.status, 0) << run.errors;
	smf::File played = smf::Load(source + "/examples/tune.mid");
	smf::File recorded = smf::Load(out);
	ASSERT_EQ(recorded.events.size(), played.events.size());
	int notes = 0;
	for (size_t i = 0; i < played.events.size(); i++) {
		smf::Event expected = played.events[i];
		if (expected.kind == Kind::Channel && (expected.status & 0xF0) == 0x90) {
			// Softer: half the velocity plus 40; a release a true note-off.
			if (expected.data2 > 0) {
				expected.data2 = uint8(expected.data2 / 2 + 40);
				notes++;
			} else {
				expected.status = uint8(0x80 | (expected.status & 0x0F));
				expected.data2 = 64;
			}
		}
		EXPECT_EQ(Describe(recorded.events[i]), Describe(expected));
	}
	EXPECT_EQ(notes, 12);
}

// Eventlog: describes every item it understands in one text line each
// (MIDI events, tempo, meta events, sysex, chords, control and switch
// items, track changes). The input passes through unchanged; the lines
// leave on the source port as 'LINE' items.

#include <Packet.h>
#include <QueuedOutput.h>

#include <cstdarg>
#include <cstdio>
#include <atomic>
#include <cstring>

namespace {

// Every queued line is written into a pool buffer of this size, so longer text is cut to 99
// characters plus the terminator.
constexpr int kLineSize = 100;
constexpr int kQueueLimit = 128;

// Indexed by note number modulo 12. For example, note 60 gives "C" and note 61 gives "C#".
const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Indexed by the chord type from bits 16–23 of a Z_CHRD value. Types above 21 are shown as the
// last entry.
const char* const kChordNames[22] = {"Other...", "Single", "Fifth(Fourth)", "Third", "Minor 3rd",
	"Dim 5th", "Min Seventh", "Maj Seventh", "Major Triad", "Minor Triad", "Augmented", "Dim Triad",
	"Diminished 7th", "Seventh Chord", "Major 7th Chord", "Minor 7th Chord", "Half-Dim 7th Chord",
	"Min-Maj 7th Chord", "Unrecognized", "Unrecognized", "Unrecognized", "Unrecognized"};

// Indexed by status & 7 for statuses with bit 3 set. For example, 0xFA gives "Start".
const char* const kRealTimeNames[8] = {"Clock", "<Undefined>", "Start", "Continue", "Stop",
	"<Undefined>", "Active Sensing", "System Reset"};

// Indexed by status & 7 for system statuses with bit 3 clear. For example, 0xF2 gives "Song
// Position".
const char* const kCommonNames[8] = {"Start Sys. Excl.", "<Undefined>", "Song Position",
	"Song Select", "<Undefined>", "<Undefined>", "Tune Request", "End Sys. Excl."};

// Indexed by the meta type byte. Types 8 to 15 fall back to entry 0.
const char* const kMetaNames[8] = {"Unspec. Text", "TEXT", "COPYRIGHT", "TRACK_NAME", "INSTR_NAME",
	"LYRIC", "MARKER", "CUE_POINT"};

// Shown for controller numbers that have no name.
const char kNoControllerName[] = "(unnamed)";

// Controller numbers without a case, such as 3 or 9, get kNoControllerName.
const char* ControllerName(int number)
{
	switch (number) {
		case 0: return "Bank Select (MSB)";
		case 1: return "Modulation (MSB)";
		case 2: return "Breath Control (MSB)";
		case 4: return "Foot Pedal (MSB)";
		case 5: return "Portamento Time (MSB)";
		case 6: return "Data Entry (MSB)";
		case 7: return "Main Volume (MSB)";
		case 8: return "Balance (MSB)";
		case 10: return "Pan (MSB)";
		case 11: return "Expression (MSB)";
		case 12: return "Effects-Type #1 (MSB)";
		case 13: return "Effects-Type #2 (MSB)";
		case 16: return "Gen. Purpose 1 (MSB)";
		case 17: return "Gen. Purpose 2 (MSB)";
		case 18: return "Gen. Purpose 3 (MSB)";
		case 19: return "Gen. Purpose 4 (MSB)";
		case 32: return "Bank Select (LSB)";
		case 64: return "Sustain Pedal";
		case 65: return "Portamento Pedal";
		case 66: return "Sustenuto Pedal";
		case 67: return "Soft Pedal";
		case 91: return "Reverb Depth";
		case 93: return "Chorus Depth";
		case 98: return "NRPN LSB";
		case 99: return "NRPN MSB";
		case 100: return "RPN LSB";
		case 101: return "RPN MSB";
		case 120: return "All Sounds Off";
		case 121: return "Reset All Controllers";
		case 123: return "All Notes Off";
		case 126: return "Mono Mode On";
		case 127: return "Poly Mode On";
		default: return kNoControllerName;
	}
}

// Indexed by program number & 0x7F, so any data byte stays within the 128 entries.
const char* const kProgramNames[128] = {"Acoustic Piano", "Bright Piano", "Electric Grand",
	"Honky Tonk", "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavinet", "Celesta",
	"Glockenspiel", "Music Box", "Vibraphone", "Marimba", "Xylophone", "Tubular Bells", "Dulcimer",
	"Drawbar Organ", "Percussive organ", "Rock Organ", "Church Organ", "Reed Organ", "Accordion",
	"Harmonica", "Bandoneon", "Acoustic Guitar", "Steel Guitar", "Jazz Guitar", "Clean Elec. Guitar",
	"Muted Elec. Guitar", "Overdrive Guitar", "Distortion Guitar", "Guitar Harmonics",
	"Acoustic Bass", "Fingered Elec. Bass", "Picked Elec. Bass", "Fretless Bass", "Slap Bass 1",
	"Slap Bass 2", "Synth Bass 1", "Synth Bass 2", "Violin", "Viola", "Cello", "Contrabass",
	"Tremolo Strings", "Pizzicato", "Harp", "Tympani", "Marcato Strings", "Slow Strings",
	"Synth Strings 1", "Synth Strings 2", "Choir Aahs", "Voice Oohs", "Synth Voice",
	"Orchestra Hit", "Trumpet", "Trombone", "Tuba", "Muted Trumpet", "French Horn",
	"Brass Section", "Synth Brass 1", "Synth Brass 2", "Soprano Sax", "Alto Sax", "Tenor Sax",
	"Baritone Sax", "Oboe", "English Horn", "Bassoon", "Clarinet", "Piccolo", "Flute", "Recorder",
	"Pan Flute", "Bottle Blow", "Shakuhachi", "Whistle", "Ocarina", "Squarewave Lead",
	"Sawtooth Lead", "Calliope Lead", "Chiffer Lead", "Charang lead", "Voice Lead", "Fifths Lead",
	"Bass & Lead", "New Age Pad", "Warm Pad", "Polysynth Pad", "Choir Pad", "Bowed Pad",
	"Metal Pad", "Halo Pad", "Sweep Pad", "FX Rain", "FX Soundtrack", "FX Crystal",
	"FX Atmosphere", "FX Brightness", "FX Goblins", "FX Echoes", "FX Sci-Fi", "Sitar", "Banjo",
	"Shamisen", "Koto", "Kalimba", "Bagpipes", "Fiddle", "Shannai", "Tinkle Bell", "Agogo",
	"Steel Drums", "Woodblock", "Taiko Drum", "Melodic Drum", "Synth Drum", "Reverse Cymbal",
	"Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet", "Telephone", "Helicopter",
	"Applause", "Gunshot"};

struct streamer_Params {
	static constexpr int kOutputItems = 32;

	std::atomic<bool> closed{false};
	// At most 128 pool buffers of kLineSize bytes each, handed out by getLine and given back to
	// the queue by queueBuffer.
	StreamQueue queue{"permit input", kQueueLimit, kLineSize, this};
	// Starts at -1, so "<No track>" appears only after some track has been shown.
	int32 shownTrack = -1;

	void input(const ZItem* items, int count);

	// Formats one line into a pool buffer and queues it.
	void queueLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
	void queueBuffer(char* line) { queue.Put(QueuedPayload{Z_LINE, kLineSize, line}); }
	char* getLine() { return static_cast<char*>(queue.GetBuffer()); }
	void showTrack(int32 track);
	void showEvent(int32 time, const MIDISeq& event);
};

void streamer_Params::queueLine(const char* format, ...)
{
	char* line = getLine();
	va_list args;
	va_start(args, format);
	// vsnprintf always terminates the text within kLineSize bytes, truncating it if needed.
	vsnprintf(line, kLineSize, format, args);
	va_end(args);
	queueBuffer(line);
}

void streamer_Params::showTrack(int32 track)
{
	// A track line is queued only when the track changes, so runs of items from one track share
	// one header.
	if (track == shownTrack)
		return;
	if (track < 0)
		queueLine("<No track>\n");
	else
		queueLine("<Track %ld>\n", long(track));
	shownTrack = track;
}

void streamer_Params::showEvent(int32 t, const MIDISeq& e)
{
	char* line = getLine();
	// The channel is shown counting from 1. For example, 0x93 is channel 4.
	int ch = (e.status & 0x0F) + 1;
	const char* note = kNoteNames[e.data1 % 12];
	switch (event_class(e.status)) {
		case kClassNoteOff:
			snprintf(line, kLineSize, "%10d: %2d  [Note Off]     note %d(%s)\n", t, ch, e.data1, note);
			break;
		case kClassNoteOn:
			// A Note On with velocity 0 is labelled as a note-off.
			if (e.data2 != 0)
				snprintf(line, kLineSize, "%10d: %2d  [Note On]       note %d(%s) vel. %d\n", t, ch,
					e.data1, note, e.data2);
			else
				snprintf(line, kLineSize, "%10d: %2d  [Note On='Off'] note %d(%s)\n", t, ch, e.data1,
					note);
			break;
		case kClassPolyPressure:
			snprintf(line, kLineSize, "%10d: %2d  [Poly Aftertouch] note %d(%s) press. %d  \n", t, ch,
				e.data1, note, e.data2);
			break;
		case kClassControl:
			snprintf(line, kLineSize, "%10d: %2d  [Controller]  num. %d %s value %d \n", t, ch,
				e.data1, ControllerName(e.data1), e.data2);
			break;
		case kClassProgram:
			snprintf(line, kLineSize, "%10d: %2d  [Program Change] num. %d %s\n", t, ch, e.data1,
				kProgramNames[e.data1 & 0x7F]);
			break;
		case kClassChannelPressure:
			snprintf(line, kLineSize, "%10d: %2d  [Channel Aftertouch] press. %d\n", t, ch, e.data1);
			break;
		case kClassPitchBend:
			// The 14-bit value is centred on 0. For example, data1 0 and data2 64 give 0, while
			// 127 and 127 give 8191.
			snprintf(line, kLineSize, "%10d: %2d  [Pitch Bend]    value:%d (%d %d)\n", t, ch,
				e.data2 * 128 + e.data1 - 8192, e.data1, e.data2);
			break;
		default:
			// Only system statuses reach this point. Bit 3 separates real-time (0xF8–0xFF) from
			// common (0xF0–0xF7).
			if (e.status & 8)
				snprintf(line, kLineSize, "%10d:   [System Real Time] %s\n", t,
					kRealTimeNames[e.status & 7]);
			else
				snprintf(line, kLineSize, "%10d:   [System Common]  %s bytes: %d %d\n", t,
					kCommonNames[e.status & 7], e.data1, e.data2);
			break;
	}
	if (e.marks != 0) {
		// The marks replace the final newline.
		size_t length = strlen(line);
		// The marks text goes where the newline was. For example, marks 0x81 ends the line with "
		// [marks 0x81]\n", cut short if the buffer is full.
		if (length > 0 && line[length - 1] == '\n')
			length--;
		snprintf(line + length, size_t(kLineSize) - length, " [marks %#x]\n", e.marks);
	}
	queueBuffer(line);
}

void streamer_Params::input(const ZItem* items, int count)
{
	// Time and track reset on every call, so a call with no Z_MTIM or Z_MTRK item logs time 0 and
	// no track.
	int32 t = 0;
	int32 callTrack = -1;
	bool wroteLine = false;
	for (int i = 0; i < count; i++) {
		const ZItem& item = items[i];
		const uint8* payload = static_cast<const uint8*>(item.data);
		switch (item.type) {
			case Z_MTIM:
				t = zvalue(item);
				break;
			case Z_MTRK:
				callTrack = zvalue(item);
				break;
			case Z_MIDI:
				for (const MIDISeq& event : PacketEvents(item.data)) {
					// The track header is checked only before the first event of the call, not
					// before each event.
					if (!wroteLine)
						showTrack(callTrack);
					showEvent(t, event);
					wroteLine = true;
				}
				break;
			case Z_MSYX:
				showTrack(callTrack);
				if (item.size > 0 && payload)
					queueLine("%10d: SysEx size %d bytes [first=0x%x(%d) last=0x%x(%d)]\n",
						t, item.size, payload[0], payload[0], payload[item.size - 1],
						payload[item.size - 1]);
				else
					queueLine("%10d: SysEx size 0 bytes\n", t);
				break;
			case Z_CHRD: {
				uint32 value = uint32(zvalue(item));
				// A chord is described only when its low 16 bits are nonzero and this call has
				// already logged a MIDI event. The root note comes from the top byte.
				if ((value & 0xFFFF) != 0 && wroteLine) {
					uint8 type = uint8(value >> 16), root = uint8(value >> 24);
					queueLine("%s: root %s\n", kChordNames[type < 22 ? type : 21],
						kNoteNames[root % 12]);
				}
				break;
			}
			case Z_MTPO: {
				// The value is microseconds per beat. For example, 500000 gives 0.5 s and 120 BPM.
				float s = float(zvalue(item)) / 1000000.0f;
				float b = 60.0f / s;
				queueLine("%10d: Tempo Change to %.2f BPM = %g secs/beat\n", t, double(b),
					double(s));
				break;
			}
			case Z_MMTD: {
				showTrack(callTrack);
				// The size includes the type byte at payload[0], so the text is n - 1 bytes long
				// and is not read as a terminated string.
				int32 n = item.size;
				if (n <= 0 || !payload) {
					queueLine("%10d: Meta -- empty\n", t);
					break;
				}
				uint8 y = payload[0];
				const char* text = reinterpret_cast<const char*>(payload + 1);
				// Types above 15 are shown by number only.
				if (y > 15) {
					queueLine("%10d: Meta -- type=0x%x size=%d\n", t, y, n);
				} else {
					const char* name = kMetaNames[y <= 7 ? y : 0];
					// When the size is over 20, only the first 20 text characters are printed,
					// with the full text length noted.
					if (n > 20)
						queueLine("%10d: %s -- [LONG: %d chars] %.20s...\n", t, name, n - 1,
							text);
					else
						queueLine("%10d: %s -- %.*s\n", t, name, n - 1, text);
				}
				break;
			}
			case Z_CTRL: {
				uint32 value = uint32(zvalue(item));
				// The low byte is the control, the next byte the index, and the top 16 bits the
				// value, both signed and in hex. For example, 0xFFFF0203 logs control 3, index 2,
				// value -1 (0xffff).
				queueLine("DIRECTOR: Control %d  index %d   value=%d(0x%x)\n",
					int(value & 0xFF), int((value >> 8) & 0xFF), int(int16(value >> 16)),
					unsigned(uint16(value >> 16)));
				break;
			}
			case Z_SWCH:
				queueLine("DIRECTOR: Switch bits=%.8x (hex)\n", unsigned(zvalue(item)));
				break;
			// Item types not listed here produce no line.
			default:
				break;
		}
	}
}

}  // namespace

// Registers streamer_Params with its description, help path and the names of its output and input
// ports.
VANTREL_QUEUED_OUTPUT_MODULE(streamer_Params, "Vantrel Packet Monitor", "Tonvantrel/Eventlog", "Output",
	"Input")

/*
 * Turns text lines into program entries and reads whole list files of them, and builds the
 * built-in list from a fixed table of 128 names. parse_program_line is the one parser:
 * read_program_list feeds it each line of a file after size, type and content checks, and
 * builtin_program_list feeds it each table row once. On any failure read_program_list leaves
 * *entries as it was and puts a message naming the file in *problem; lines that are not entries
 * are skipped without a message.
 */
#include "ProgramList.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

// Reads an optionally signed whole number after blanks, as "%d" does;
// values too large to matter saturate. False when there is none.
bool read_number(const std::string& line, size_t* at, int32* value)
{
	size_t i = *at;
	while (i < line.size() && isspace(uint8(line[i])))
		i++;
	bool negative = false;
	if (i < line.size() && (line[i] == '-' || line[i] == '+')) {
		negative = line[i] == '-';
		i++;
	}
	if (i >= line.size() || !isdigit(uint8(line[i])))
		return false;
	// Capping at 10^9 keeps the int32 cast exact, so a run of 300 digits reads as 1000000000,
	// which every range check after it rejects.
	int64 number = 0;
	for (; i < line.size() && isdigit(uint8(line[i])); i++)
		number = std::min<int64>(number * 10 + (line[i] - '0'), 1000000000);
	*value = int32(negative ? -number : number);
	*at = i;
	return true;
}

const char* const program_set[128] = {
	"1   Acoustic Piano", "2   Bright Piano", "3   Electric Grand", "4   Honky Tonk",
	"5   Electric Piano 1", "6   Electric Piano 2", "7   Harpsichord", "8   Clavinet",
	"9   Celesta", "10  Glockenspiel", "11  Music Box", "12  Vibraphone",
	"13  Marimba", "14  Xylophone", "15  Tubular Bells", "16  Dulcimer",
	"17  Drawbar Organ", "18  Percussive organ", "19  Rock Organ", "20  Church Organ",
	"21  Reed Organ", "22  Accordion", "23  Harmonica", "24  Bandoneon",
	"25  Acoustic Guitar", "26 Steel Guitar", "27  Jazz Guitar", "28  Clean Elec. Guitar",
	"29  Muted Elec. Guitar", "30  Overdrive Guitar", "31  Distortion Guitar", "32  Guitar Harmonics",
	"33  Acoustic Bass", "34  Fingered Elec. Bass", "35  Picked Elec. Bass", "36  Fretless Bass",
	"37  Slap Bass 1", "38  Slap Bass 2", "39  Synth Bass 1", "40  Synth Bass 2",
	"41  Violin", "42  Viola", "43  Cello", "44  Contrabass",
	"45  Tremolo Strings", "46  Pizzicato", "47  Harp", "48  Tympani",
	"49  Marcato Strings", "50  Slow Strings", "51  Synth Strings 1", "52  Synth Strings 2",
	"53  Choir Aahs", "54  Voice Oohs", "55  Synth Voice", "56  Orchestra Hit",
	"57  Trumpet", "58  Trombone", "59  Tuba", "60  Muted Trumpet",
	"61  French Horn", "62  Brass Section", "63  Synth Brass 1", "64  Synth Brass 2",
	"65  Soprano Sax", "66  Alto Sax", "67  Tenor Sax", "68  Baritone Sax",
	"69  Oboe", "70  English Horn", "71  Bassoon", "72  Clarinet",
	"73  Piccolo", "74  Flute", "75  Recorder", "76  Pan Flute",
	"77  Bottle Blow", "78  Shakuhachi", "79  Whistle", "80  Ocarina",
	"81  Squarewave Lead", "82  Sawtooth Lead", "83  Calliope Lead", "84  Chiffer Lead",
	"85  Charang lead", "86  Voice Lead", "87  Fifths Lead", "88  Bass & Lead",
	"89  New Age Pad", "90  Warm Pad", "91  Polysynth Pad", "92  Choir Pad",
	"93  Bowed Pad", "94  Metal Pad", "95  Halo Pad", "96  Sweep Pad",
	"97  FX Rain", "98  FX Soundtrack", "99  FX Crystal", "100 FX Atmosphere",
	"101 FX Brightness", "102 FX Goblins", "103 FX Echoes", "104 FX Sci-Fi",
	"105 Sitar", "106 Banjo", "107 Shamisen", "108 Koto",
	"109 Kalimba", "110 Bagpipes", "111 Fiddle", "112 Shannai",
	"113 Tinkle Bell", "114 Agogo", "115 Steel Drums", "116 Woodblock",
	"117 Taiko Drum", "118 Melodic Drum", "119 Synth Drum", "120 Reverse Cymbal",
	"121 Guitar Fret Noise", "122 Breath Noise", "123 Seashore", "124 Bird Tweet",
	"125 Telephone", "126 Helicopter", "127 Applause", "128 Gunshot",
};

}  // namespace

bool parse_program_line(const std::string& line, ProgramEntry* entry)
{
	int32 numbers[3];
	int read = 0;
	size_t at = 0;
	// Numbers are taken as long as they follow one another, so text starting with digits joins in:
	// "1 2nd Violin" reads 1 and 2, giving bank 1 and program 2, then stops at "nd".
	while (read < 3 && read_number(line, &at, &numbers[read]))
		read++;
	int32 program, bank = -1, bankLow = -1;
	switch (read) {
		case 1:
			program = numbers[0];
			break;
		case 2:
			// Two numbers are bank and program, and any negative bank means no bank select: "-1 12
			// Foo" gives bank -1 and program 12.
			if (numbers[0] >= 128)
				return false;
			bank = numbers[0] < 0 ? -1 : numbers[0];
			program = numbers[1];
			break;
		case 3:
			// Three numbers are bank, low bank and program, each bank from -1 to 127: "0 32 5
			// Strings" gives bank 0, bankLow 32 and program 5.
			if (numbers[0] < -1 || numbers[0] > 127 || numbers[1] < -1 || numbers[1] > 127)
				return false;
			bank = numbers[0];
			bankLow = numbers[1];
			program = numbers[2];
			break;
		default:
			return false;
	}
	// Lines count programs from 1, so 129 or a saturated number is not an entry; *entry is written
	// only after every check has passed, and program 5 is stored as 4.
	if (program < 1 || program > 128)
		return false;
	entry->text = line;
	entry->program = program - 1;
	entry->bank = bank;
	entry->bankLow = bankLow;
	return true;
}

bool read_program_list(const std::string& path, std::vector<ProgramEntry>* entries, std::string* problem)
{
	// Messages name only the last path element; a path with no file name part is named whole.
	std::string name = std::filesystem::path(path).filename().string();
	if (name.empty())
		name = path;
	struct stat st;
	// Checking with stat before opening gives a folder, a device or an oversized file its own
	// message, and stops an oversized file before any buffer is made.
	if (stat(path.c_str(), &st) != 0) {
		*problem = "Cannot open " + name;
		return false;
	}
	if (S_ISDIR(st.st_mode)) {
		*problem = name + " is a folder, not a list";
		return false;
	}
	if (!S_ISREG(st.st_mode)) {
		*problem = name + " is not a text file";
		return false;
	}
	if (size_t(st.st_size) > kMaxListFileBytes) {
		*problem = name + " is too large for a list";
		return false;
	}
	FILE* file = fopen(path.c_str(), "rb");
	if (!file) {
		*problem = "Cannot open " + name;
		return false;
	}
	// Read to one byte past its size, which tells a file that grew since
	// beyond the bound.
	std::string content(size_t(st.st_size) + 1, '\0');
	size_t length = fread(content.data(), 1, content.size(), file);
	// A full buffer means the file grew after stat. Room doubles, up to one byte past the bound,
	// until a short read, end of file, an error or a pass beyond the bound; with st_size 10 there
	// are 11 bytes of room, then 22.
	while (!ferror(file) && !feof(file) && length == content.size() && length <= kMaxListFileBytes) {
		content.resize(std::min(content.size() * 2, kMaxListFileBytes + 1));
		length += fread(content.data() + length, 1, content.size() - length, file);
	}
	bool failed = ferror(file) != 0;
	fclose(file);
	if (failed) {
		*problem = "Cannot read " + name;
		return false;
	}
	// Reading more than the bound means the file grew past it after stat.
	if (length > kMaxListFileBytes) {
		*problem = name + " is too large for a list";
		return false;
	}
	content.resize(length);
	// Only bytes read from the file remain after the resize, so any zero byte found here came from
	// the file.
	if (content.find('\0') != std::string::npos) {
		*problem = name + " is not a text file";
		return false;
	}
	std::vector<ProgramEntry> read;
	size_t start = 0;
	while (start < content.size()) {
		// A last line with no newline is still read, and a final newline adds no empty line
		// because start then equals the size.
		size_t end = content.find('\n', start);
		if (end == std::string::npos)
			end = content.size();
		std::string line = content.substr(start, end - start);
		start = end + 1;
		// Dropping a trailing carriage return makes CR LF lines read the same as LF lines.
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		if (line.size() > kMaxLineLength)
			line.resize(kMaxLineLength);
		ProgramEntry entry;
		// Lines are cut before parsing, so the stored text holds at most kMaxLineLength
		// characters.
		if (!line.empty() && parse_program_line(line, &entry)) {
			// Checking before the push allows exactly kMaxListEntries entries; the next one fails
			// the whole read.
			if (read.size() == kMaxListEntries) {
				*problem = name + " has more than " + std::to_string(kMaxListEntries) + " entries";
				return false;
			}
			read.push_back(std::move(entry));
		}
	}
	if (read.empty()) {
		*problem = "No program entries in " + name;
		return false;
	}
	*entries = std::move(read);
	return true;
}

const std::vector<ProgramEntry>& builtin_program_list()
{
	// Built on the first call only, and C++ runs this initialisation once even with concurrent
	// callers. Each row is a one-number line, so "1   Acoustic Piano" becomes program 0 with no
	// bank.
	static const std::vector<ProgramEntry> list = [] {
		std::vector<ProgramEntry> entries;
		for (const char* line : program_set) {
			ProgramEntry entry;
			if (parse_program_line(line, &entry))
				entries.push_back(entry);
		}
		return entries;
	}();
	return list;
}

bool is_text_type(const char* mimeType)
{
	if (!mimeType)
		return false;
	size_t n = strlen("text");
	// Accepts "text" alone or "text/" and a subtype: "text/plain" passes, and "textual" fails
	// because its fifth character is neither the end nor a slash.
	return strncmp(mimeType, "text", n) == 0 && (mimeType[n] == '\0' || mimeType[n] == '/');
}

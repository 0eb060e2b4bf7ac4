// Program list entries: parsing entry lines, reading list files with
// bounds on everything, and the built-in General MIDI list.
#pragma once

#include <SupportDefs.h>

#include <string>
#include <vector>

struct ProgramEntry {
	std::string text;  // the whole line, as the list shows it
	int32 program;  // 0 to 127
	int32 bank;  // -1: no bank select
	int32 bankLow;  // -1: no low part
};

// Bounds against files that are not program lists. An instrument map of
// a full bank (128 bank-low values of 128 programs: 16,384 lines, about
// 400 KB) is well inside them.
constexpr size_t kMaxListFileBytes = 8 * 1024 * 1024;
constexpr size_t kMaxListEntries = 65536;
// Longer lines are cut to this many characters.
constexpr size_t kMaxLineLength = 255;

// Reads an entry line: one to three numbers at its start decide what it
// sends. False for a line that is not an entry.
bool parse_program_line(const std::string& line, ProgramEntry* entry);

// Reads a list file. False, with a reason for the user in *problem, when
// the file is missing, unreadable, a folder, not text, too large, holds
// more entries than the bound, or holds no entry.
bool read_program_list(const std::string& path, std::vector<ProgramEntry>* entries, std::string* problem);

// The 128 entries of the built-in list.
const std::vector<ProgramEntry>& builtin_program_list();

// True for "text" and its subtypes.
bool is_text_type(const char* mimeType);

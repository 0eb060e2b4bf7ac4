// Item lists as JSON, one typed form for every item type, exact enough to
// tell byte for byte what a module did, and read back into the same list:
//
//   null                                  empty slot
//   {"MTIM": 1000}  {"MTPO": 500000}  {"MTRK": -1}  {"SWCH": 5}
//                                         ('MTIM' and 'SWCH' unsigned)
//   {"CTRL": {"kind": 1, "index": 0, "value": 5}}
//   {"CHRD": {"pitches": [0, 4, 7], "type": 1, "root": 0}}
//   {"MIDI": [[144, 60, 100, 0], ...]}    the events; the rest of the
//                                         packet is zero (so it is ended
//                                         by an all-zero slot when fewer
//                                         than 32 events)
//   {"MIDI": {"slots": [[...], ...]}}     the slots from the first, up to
//                                         32; unlisted slots are zero
//   {"MSYX": "4100f7"}                    body in hex, without F0 and F7
//   {"MMTD": {"meta": 3, "text": "Bass"}} or {"meta": 3, "hex": "..."}
//   {"LINE": "text\n"}  {"TEXT": "..."}   text; allocated length = text
//                                         length + 1, or {"text": "...",
//                                         "size": 100}, or {"hex": "..."}
//                                         (every byte; a dump uses it when
//                                         anything follows the zero byte)
//   {"DATA": "f0 bytes in hex"}           a chunk's valid bytes; {"count":
//                                         -1, "hex": "..."} for a zero-ended
//                                         chunk
//   {"EODS": null}                        no payload; or a chunk as DATA
//   {"ITEM": {"type": "ABCD", "value": 7}}  any other item; or "hex"
//
// An event is [status, data1, data2] or [status, data1, data2, marks]. An
// item object may also hold "extra": n, the record's fourth word. Codes
// are four characters or their number.
#pragma once

#include <vantrel/Items.h>
#include <vantrel/State.h>

#include <string>

namespace vantrel {

Json ItemToJson(const ZItem& item);
Json ItemsToJson(const ZItem* items, int count);

// What the payloads of one list read from JSON may take in all.
constexpr size_t kLinePayloadLimit = size_t(32) << 20;

// Builds the list with the allocators the item types call for; throws
// UserError "WHERE: FIELD: what is wrong" (FIELD as items[2].MIDI[0]).
// A chunk that gives bytes after its valid ones is refused.
ItemList ItemsFromJson(const Json& list, const std::string& where);

// The latest time, in seconds from the start, that a line or a diagram
// action may wait for (over eleven days): later times are refused, as is
// anything not a finite number from 0, so that no wait can overflow.
constexpr double kLatestTime = 1e6;
// Reads such a time; throws UserError "WHERE: at: ..." for anything else.
double TimeFromStart(const Json& at, const std::string& where);

// One line of an item file: a list, or {"at": seconds, "items": [...]};
// the "from" that a dump line carries is accepted and ignored.
struct ItemLine {
	bool timed = false;
	double at = 0;
	ItemList items;
	// False for blank lines and lines starting with '#'.
	bool present = false;
};
// `where` names the file and line ("FILE:LINE").
ItemLine ParseItemLine(const std::string& line, const std::string& where, size_t lineNumber);

// A dump line: {"from": "element.Port", "at": seconds, "items": [...]}.
std::string DumpLine(const std::string& port, double at, const ZItem* items, int count);

}  // namespace vantrel

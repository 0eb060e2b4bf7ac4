// Untrusted Standard MIDI files through the reader: a file is refused with
// a message or read whole, and what is read, written as a format-1 file,
// reads back as the same events at the same ticks and times. Anything else
// aborts.

#include <vantrel/MidiFile.h>
#include <vantrel/Runtime.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vantrel;

namespace {

// The empty text events the writer puts into gaps longer than a delta
// time can hold are left out of the comparison.
std::vector<smf::Event> Comparable(std::vector<smf::Event> events)
{
	events.erase(std::remove_if(events.begin(), events.end(),
					 [](const smf::Event& e) { return e.kind == smf::Kind::Meta && e.status == 1 && e.data.empty(); }),
		events.end());
	return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	smf::File file;
	try {
		file = smf::Read(data, size, "input");
	} catch (const UserError&) {
		return 0;
	}
	std::vector<uint8> written = smf::Write(file);
	smf::File again;
	try {
		again = smf::Read(written.data(), written.size(), "written");
	} catch (const UserError& error) {
		fprintf(stderr, "the written file does not read back: %s\n", error.what());
		abort();
	}
	if (again.division != file.division || Comparable(again.events) != Comparable(file.events)) {
		fprintf(stderr, "the written file reads back different events\n");
		abort();
	}
	return 0;
}

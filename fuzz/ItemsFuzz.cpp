// Item lines from untrusted text (what --items-to reads): refused with a
// UserError or accepted, never a fault; an accepted list dumps to JSON that
// reads back to the same bytes and dumps the same again, so a dump fed back
// gives the same lists.

#include <vantrel/ItemJson.h>
#include <vantrel/Items.h>
#include <vantrel/Runtime.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace vantrel;

namespace {

bool Same(const Delivery& a, const Delivery& b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); i++) {
		if (a[i].type != b[i].type || a[i].size != b[i].size || a[i].extra != b[i].extra
			|| a[i].payload != b[i].payload || (a[i].size == 0 && a[i].value() != b[i].value()))
			return false;
	}
	return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::string text(reinterpret_cast<const char*>(data), size);
	ItemLine line;
	try {
		line = ParseItemLine(text, "fuzz.jsonl", 1);
	} catch (const UserError&) {
		return 0;
	}
	if (!line.present)
		return 0;
	if (line.timed && !(line.at >= 0 && line.at <= kLatestTime))
		abort();
	Json dumped = ItemsToJson(line.items.items(), line.items.count());
	try {
		ItemList back = ItemsFromJson(dumped, "dump");
		if (!Same(line.items.snapshot(), back.snapshot()))
			abort();
		if (ItemsToJson(back.items(), back.count()) != dumped)
			abort();
	} catch (const UserError&) {
		abort();  // a dump that does not read back
	}
	return 0;
}

// Untrusted program list files, chosen in the program selector's panel as
// a user would: the file is read with bounds on every line and field, the
// panel shows a status, and an entry chosen from what was read sends only
// valid MIDI (data bytes below 128). Anything else aborts.

#include <vantrel/Actions.h>
#include <vantrel/FileActions.h>
#include <vantrel/Runtime.h>

#include <ListView.h>
#include <StringView.h>
#include <Window.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace vantrel;

namespace {

struct Fixture {
	Runtime* runtime;
	Element* element;
	PanelDriver* panel;
	std::string path;
};

Fixture& Setup()
{
	static Fixture fixture = [] {
		RuntimeOptions options;
		options.moduleDirectory = FUZZ_MODULE_DIR;
		Fixture f;
		f.runtime = new Runtime(options);
		f.element = &f.runtime->Open("Program");
		if (f.element->ShowPanel() != 0)
			abort();
		f.panel = new PanelDriver(*f.element);
		f.path = "/tmp/vantrel-fuzz-list-" + std::to_string(getpid()) + ".txt";
		return f;
	}();
	return fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	Fixture& f = Setup();
	FILE* file = fopen(f.path.c_str(), "wb");
	if (!file)
		abort();
	fwrite(data, 1, size, file);
	fclose(file);

	f.panel->Click("Get List");
	try {
		ChooseFile(*f.element, f.path);
	} catch (const UserError&) {
		abort();
	}
	int32 count = 0;
	std::string status;
	f.panel->WithPanel([&](BWindow* window) {
		auto* list = dynamic_cast<BListView*>(window->FindView("Instrument"));
		auto* shown = dynamic_cast<BStringView*>(window->FindView("status"));
		if (!list || !shown)
			abort();
		count = list->CountItems();
		status = shown->Text();
		for (int32 i = 0; i < count; i++)
			if (strlen(static_cast<BStringItem*>(list->ItemAt(i))->Text()) > 255)
				abort();
	});
	if (status.empty() || count == 0)
		abort();
	// The last entry read (or the built-in list's, when the file was
	// refused) is chosen; what it sends must be MIDI.
	f.panel->Select("Instrument", {count - 1}, true);
	Delivery out;
	if (!f.element->Pull("Program", &out, 1000000) || out.size() < 2)
		abort();
	for (const MIDISeq& event : out[1].events())
		if (event.data1 > 127 || event.data2 > 127)
			abort();
	return 0;
}

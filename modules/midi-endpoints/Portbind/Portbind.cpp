// Portbind: joins a diagram to MIDI endpoints of the system's roster. The
// element's own unregistered consumer is fed by the chosen roster producer
// ("Source:") and its events come out of "From MIDI In" as packets with a
// time item; what enters "MIDI Out" is sprayed by the element's own
// producer to the chosen roster consumer ("Dest:"). Connections are
// saved by name and come back by themselves when an endpoint of that name
// reappears in the roster.

#include "Portbind.h"
#include "LinkPanel.h"

#include <PanelElement.h>
#include <Placement.h>
#include <ZModule.h>

#include <Looper.h>

namespace {

ZMessage setupmsg("MIDI External Endpoint Connection");

}  // namespace

const char* defaultlabel = "Panel";

// Hears of roster changes for one element, on a thread of its own.
class RosterWatch : public BLooper {
public:
	explicit RosterWatch(ZMParam* element) : BLooper("endpoint link watch"), fElement(element) {}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == B_MIDI_EVENT)
			fElement->rosterChanged(message);
		else
			BLooper::MessageReceived(message);
	}

private:
	ZMParam* fElement;
};

ZMParam::ZMParam()
	: consumer(new ZConsumer(&queue, this)), producer(new BMidiLocalProducer), label(defaultlabel)
{
}

ZMParam::~ZMParam()
{
	stopWatch();
	connectIn(nullptr);
	connectOut(nullptr);
	// The consumer's thread is stopped before the queue it feeds goes.
	consumer->Release();
	producer->Release();
}

bool ZMParam::connectIn(BMidiProducer* source)
{
	std::lock_guard<std::recursive_mutex> guard(fConnectLock);
	if (fSource) {
		fSource->Disconnect(consumer);
		fSource->Release();
		fSource = nullptr;
	}
	if (!source)
		return true;
	if (source->Connect(consumer) != B_OK)
		return false;
	source->Acquire();
	fSource = source;
	return true;
}

bool ZMParam::connectOut(BMidiConsumer* dest)
{
	std::lock_guard<std::recursive_mutex> guard(fConnectLock);
	if (fDest) {
		producer->Disconnect(fDest);
		fDest->Release();
		fDest = nullptr;
	}
	if (!dest)
		return true;
	if (producer->Connect(dest) != B_OK)
		return false;
	dest->Acquire();
	fDest = dest;
	return true;
}

bool ZMParam::chooseSource(BMidiProducer* source)
{
	std::lock_guard<std::recursive_mutex> guard(fConnectLock);
	fWantSource = source ? source->Name() : "";
	return connectIn(source);
}

bool ZMParam::chooseDest(BMidiConsumer* dest)
{
	std::lock_guard<std::recursive_mutex> guard(fConnectLock);
	fWantDest = dest ? dest->Name() : "";
	return connectOut(dest);
}

bool ZMParam::restoreSource(const char* name)
{
	std::lock_guard<std::recursive_mutex> guard(fConnectLock);
	fWantSource = name;
	BMidiProducer* found = find_producer(name);
	if (!found)
		return false;
	bool connected = connectIn(found);
	found->Release();
	return connected;
}

bool ZMParam::restoreDest(const char* name)
{
	std::lock_guard<std::recursive_mutex> guard(fConnectLock);
	fWantDest = name;
	BMidiConsumer* found = find_consumer(name);
	if (!found)
		return false;
	bool connected = connectOut(found);
	found->Release();
	return connected;
}

std::string ZMParam::sourceName()
{
	std::lock_guard<std::recursive_mutex> guard(fConnectLock);
	return fSource && fSource->IsValid() ? fSource->Name() : fWantSource;
}

std::string ZMParam::destName()
{
	std::lock_guard<std::recursive_mutex> guard(fConnectLock);
	return fDest && fDest->IsValid() ? fDest->Name() : fWantDest;
}

void ZMParam::rosterChanged(BMessage* message)
{
	if (closed)
		return;
	int32 op = message->GetInt32("op", 0);
	int32 id = message->GetInt32("id", 0);
	bool isProducer = strcmp(message->GetString("kind", ""), "producer") == 0;
	const char* name = message->GetString("name", "");
	{
		std::lock_guard<std::recursive_mutex> guard(fConnectLock);
		if (op == B_MIDI_UNREGISTERED) {
			// A withdrawn endpoint is let go at once and never used again;
			// its name stays wanted.
			if (isProducer && fSource && fSource->ID() == id) {
				std::string want = fWantSource;
				connectIn(nullptr);
				fWantSource = want;
			} else if (!isProducer && fDest && fDest->ID() == id) {
				std::string want = fWantDest;
				connectOut(nullptr);
				fWantDest = want;
			}
		} else if (op == B_MIDI_REGISTERED || op == B_MIDI_CHANGED_NAME) {
			if (isProducer && !fSource && !fWantSource.empty() && fWantSource == name) {
				restoreSource(name);
			} else if (!isProducer && !fDest && !fWantDest.empty() && fWantDest == name) {
				restoreDest(name);
			}
		}
	}
	// A shown panel lists the roster afresh, marking what is connected.
	if (op == B_MIDI_REGISTERED || op == B_MIDI_UNREGISTERED || op == B_MIDI_CHANGED_NAME)
		link.Post(kRosterChanged);
}

ZPORT GetMIDIPacket(void* elem, ZItem*& items, int& count);
ZPORT SendMIDIPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&setupmsg, Z_DSRC, "From MIDI In", GetMIDIPacket);
	add_port(&setupmsg, Z_FILT, "MIDI Out", SendMIDIPacket);
	add_help(&setupmsg, "Tonvantrel/Portbind");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	ZMParam* element = new ZMParam;
	create_panel(element);
	element->watch = new RosterWatch(element);
	element->watch->Run();
	BMessenger messenger(element->watch);
	BMidiRoster::StartWatching(&messenger);
	return element;
}

void ZMParam::stopWatch()
{
	if (!watch)
		return;
	BMessenger messenger(watch);
	BMidiRoster::StopWatching(&messenger);
	watch->Lock();
	watch->Quit();
	watch = nullptr;
}

void ZMParam::shown()
{
	refresh_menus(this);
}

// A connection whose endpoint is away for the moment is saved too, so that
// saving while a device is unplugged loses nothing.
void ZMParam::save(BMessage* state)
{
	std::string dest = destName();
	if (!dest.empty())
		state->AddString("dest", dest.c_str());
	std::string source = sourceName();
	if (!source.empty())
		state->AddString("source", source.c_str());
}

void ZMParam::restore(const BMessage* state)
{
	const char* name;
	if (state->FindString("source", &name) == B_OK && *name && restoreSource(name))
		set_menu_label(this, true, name);
	if (state->FindString("dest", &name) == B_OK && *name && restoreDest(name))
		set_menu_label(this, false, name);
}

VANTREL_PANEL_ELEMENT_EXPORTS(ZMParam)

ZPORT GetMIDIPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element)
		return -1;
	return element->queue.Pull(items, count);
}

ZPORT SendMIDIPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element || element->closed)
		return -1;
	report_refusals(element->drops, send_midi_items(element->producer, items, count));
	return 0;
}

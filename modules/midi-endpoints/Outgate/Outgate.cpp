// Outgate: publishes a MIDI producer in the roster under the name typed
// into its panel and sprays every event and system-exclusive message that
// reaches its "MIDI" port through it at once. An empty name publishes
// nothing and the items are not sent.

#include <MidiEndpointIO.h>
#include <NamePanel.h>
#include <PanelElement.h>
#include <Placement.h>
#include <ZModule.h>

#include <MidiRoster.h>

#include <mutex>
#include <string>

namespace {

const char* defaultlabel = "Panel";
ZMessage setupmsg("MIDI Stream Producer");
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(380, 20, 580, 60));

}  // namespace

void* portIconData = nullptr;
size_t portIconDataSize = 0;

class MidiParams;

class FiltWindow : public NamePanel {
public:
	FiltWindow(BPoint origin, MidiParams* element) : NamePanel(origin, "Send to:"), fElement(element) {}

protected:
	void NameEntered(const char* name) override;

private:
	MidiParams* fElement;
};

class MidiParams {
public:
	~MidiParams() { Unpublish(); }

	void Publish(const char* newName)
	{
		std::lock_guard<std::mutex> guard(fPublishLock);
		UnpublishLocked();
		name = newName ? newName : "";
		if (name.empty())
			return;
		producer = new BMidiLocalProducer(name.c_str());
		set_port_properties(producer, portIconData, portIconDataSize);
		producer->Register();
	}
	void Unpublish()
	{
		std::lock_guard<std::mutex> guard(fPublishLock);
		UnpublishLocked();
	}
	std::string Published()
	{
		std::lock_guard<std::mutex> guard(fPublishLock);
		return producer ? name : std::string();
	}
	// The producer to send through, with a reference of the caller's own:
	// a Publish on another thread may let go of the element's meanwhile.
	BMidiLocalProducer* AcquireProducer()
	{
		std::lock_guard<std::mutex> guard(fPublishLock);
		if (producer)
			producer->Acquire();
		return producer;
	}

	const char* label = defaultlabel;
	std::atomic<bool> closed{false};
	FiltWindow* panel = nullptr;

private:
	void UnpublishLocked()
	{
		// Withdrawn at once; a send in progress keeps its own reference.
		if (producer) {
			producer->Unregister();
			producer->Release();
		}
		producer = nullptr;
		name.clear();
	}

	std::mutex fPublishLock;
	std::string name;
	BMidiLocalProducer* producer = nullptr;
};

void FiltWindow::NameEntered(const char* name)
{
	fElement->Publish(name);
}

ZPORT SendMIDIPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	load_port_icon(&portIconData, &portIconData, &portIconDataSize);
	add_port(&setupmsg, Z_FILT, "MIDI", SendMIDIPacket);
	add_help(&setupmsg, "Tonvantrel/Outgate");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	MidiParams* element = new MidiParams;
	element->panel = new FiltWindow(cascade.Next(), element);
	return element;
}

ZEXPORT void CloseElem(void* elem)
{
	MidiParams* element = static_cast<MidiParams*>(elem);
	if (!element)
		return;
	element->Unpublish();
	if (element->panel) {
		element->panel->Close();
		element->panel = nullptr;
	}
	element->closed = true;
}

ZEXPORT void TerminateElem(void* elem)
{
	MidiParams* element = static_cast<MidiParams*>(elem);
	if (!element)
		return;
	if (element->panel)
		element->panel->Close();
	delete element;
}

ZEXPORT void ShutDown()
{
	free(portIconData);
	portIconData = nullptr;
	portIconDataSize = 0;
}

ZEXPORT void LabelElem(void* elem, const char* label)
{
	label_element(static_cast<MidiParams*>(elem), label);
}

ZEXPORT int Panel(void* elem, BMessage* panelMessage)
{
	return present_element(static_cast<MidiParams*>(elem), panelMessage);
}

ZEXPORT void SaveState(void* elem, BMessage* state)
{
	save_endpoint_state(static_cast<MidiParams*>(elem), state);
}

ZEXPORT void SetState(void* elem, BMessage* state)
{
	restore_endpoint_state(static_cast<MidiParams*>(elem), state);
}

ZPORT SendMIDIPacket(void* elem, ZItem*& items, int& count)
{
	MidiParams* element = static_cast<MidiParams*>(elem);
	if (!element || element->closed)
		return -1;
	BMidiLocalProducer* producer = element->AcquireProducer();
	if (!producer)
		return 0;
	send_midi_items(producer, items, count);
	producer->Release();
	return 0;
}

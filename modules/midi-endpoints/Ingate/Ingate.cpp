// Ingate: publishes a MIDI consumer in the roster under the name typed
// into its panel. Whatever any producer connected to it sends comes out
// of the "MIDI" source port as packets or system-exclusive messages with
// a time item, through the same queue as the endpoint link's input. An
// empty name publishes nothing.

#include <MidiEndpointIO.h>
#include <MidiQueue.h>
#include <NamePanel.h>
#include <PanelElement.h>
#include <Placement.h>
#include <ZModule.h>

#include <MidiRoster.h>

#include <atomic>
#include <string>

namespace {

const char* defaultlabel = "Panel";
ZMessage setupmsg("Accept External MIDI");
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(380, 20, 580, 60));

}  // namespace

// The module's endpoint icon, loaded by ZM_Init; null when missing.
void* portIconData = nullptr;
size_t portIconDataSize = 0;

class MidiParams;

class ZMidi : public QueueConsumer {
public:
	ZMidi(MidiQueue* queue, MidiParams* element, const char* name) : QueueConsumer(queue, name), element(element) {}
	MidiParams* element;
};

class FiltWindow : public NamePanel {
public:
	FiltWindow(BPoint origin, MidiParams* element) : NamePanel(origin, "Rcv from:"), fElement(element) {}

protected:
	void NameEntered(const char* name) override;

private:
	MidiParams* fElement;
};

class MidiParams {
public:
	// Events already queued stay when the name changes.
	void Publish(const char* name)
	{
		endpoint.Publish(name, portIconData, portIconDataSize,
			[this](const char* n) { return new ZMidi(&queue, this, n); });
	}
	std::string Published() { return endpoint.Name(); }

	// Declared first, so that it outlives the consumer feeding it.
	MidiQueue queue{this, "Ingate"};
	PublishedEndpoint<ZMidi> endpoint;
	const char* label = defaultlabel;
	std::atomic<bool> closed{false};
	FiltWindow* panel = nullptr;
};

void FiltWindow::NameEntered(const char* name)
{
	fElement->Publish(name);
}

ZPORT GetMIDIPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	load_port_icon(&portIconData, &portIconData, &portIconDataSize);
	add_port(&setupmsg, Z_DSRC, "MIDI", GetMIDIPacket);
	add_help(&setupmsg, "Tonvantrel/Ingate");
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
	// The queue closes first: a consumer thread waiting for room in it
	// returns, so that the consumer can stop.
	element->queue.Close();
	element->endpoint.Unpublish();
	close_element_panel(element);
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

ZPORT GetMIDIPacket(void* elem, ZItem*& items, int& count)
{
	MidiParams* element = static_cast<MidiParams*>(elem);
	if (!element)
		return -1;
	return element->queue.Pull(items, count);
}

// Tallyboard: counts the MIDI events passing its input by message type
// (eight classes) and shows the running totals in a window of its own; the
// "RESET" menu command sets them to zero. The stream passes on unchanged.
//
// Port threads only count and post 'evnt'; the window redraws the classes
// that changed once its queue has run dry, so a burst of deliveries costs
// one redraw.

#include <Packet.h>
#include <PanelElement.h>
#include <PanelLink.h>
#include <Placement.h>
#include <ZModule.h>

#include <Application.h>
#include <Font.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <StringView.h>
#include <Window.h>

#include <atomic>
#include <cstdio>

namespace {

const char* defaultlabel = "Counter";
ZMessage strmsetupmsg("MIDI Event Counter");

// New panels step 20 left and one panel height down from
// (150, 20, 320, 220), and start again at (400, 20).
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(150, 20, 320, 220), BPoint(400, 20));

constexpr int kClasses = 8;
const char* const evnames[kClasses] = {"Note Off   ", "Note On    ", "Poly Touch ", "Controller ",
	"Program    ", "Chan Touch ", "Pitch Bend ", "System     "};

constexpr float kMenuHeight = 20;
constexpr float kLineSpacing = 18;
constexpr float kMargin = 4;

enum : uint32 {
	kEvents = 'evnt',
	kReset = 'rset',
};

}  // namespace

class FiltWindow;

class Params {
public:
	void count_event(int eventClass);
	void update_events();

	std::atomic<bool> closed{false};
	const char* label = defaultlabel;
	FiltWindow* panel = nullptr;
	// Reaches the window from port threads; shown from Panel until the
	// user closes the window.
	PanelLink link;
	std::atomic<int32> counts[kClasses] = {};
	std::atomic<bool> changed[kClasses] = {};
	// An 'evnt' is on its way to the window: further calls need not post.
	std::atomic<bool> eventPosted{false};
};

class FiltWindow : public BWindow {
public:
	FiltWindow(BRect frame, Params* element);
	~FiltWindow() override;

	void MessageReceived(BMessage* message) override;
	void DispatchMessage(BMessage* message, BHandler* handler) override;
	bool QuitRequested() override;

	int present(BMessage* message);
	void close();

private:
	void update_event(int eventClass);
	void refresh();

	Params* fElement;
	BMessage* fPanelMessage = nullptr;
	BStringView* fLines[kClasses];
	bool fUpdatePending = false;
};

void Params::count_event(int eventClass)
{
	if (eventClass < 0 || eventClass >= kClasses)
		return;
	counts[eventClass].fetch_add(1, std::memory_order_relaxed);
	changed[eventClass].store(true, std::memory_order_release);
}

void Params::update_events()
{
	if (link.IsShown() && !eventPosted.exchange(true, std::memory_order_acq_rel)) {
		if (!link.Post(kEvents))
			eventPosted = false;
	}
}

FiltWindow::FiltWindow(BRect frame, Params* element)
	: BWindow(frame, defaultlabel, B_TITLED_WINDOW, 0), fElement(element)
{
	BMenuBar* bar = new BMenuBar(BRect(0, 0, frame.Width(), kMenuHeight), "menu bar");
	BMenu* options = new BMenu("Options");
	options->AddItem(new BMenuItem("RESET", new BMessage(kReset)));
	bar->AddItem(options);
	AddChild(bar);

	BView* background = new BView(BRect(0, kMenuHeight + 1, frame.Width(), frame.Height()), "BackGnd",
		B_FOLLOW_ALL, B_WILL_DRAW);
	background->SetViewColor(127, 127, 127);
	AddChild(background);

	BFont font(be_fixed_font);
	font.SetSize(10);
	float top = kMargin;
	for (int i = 0; i < kClasses; i++) {
		fLines[i] = new BStringView(BRect(kMargin, top, frame.Width() - kMargin, top + 14), "key", "");
		fLines[i]->SetFont(&font);
		fLines[i]->SetHighColor(0, 0, 0);
		background->AddChild(fLines[i]);
		update_event(i);
		top += kLineSpacing;
	}
	SetSizeLimits(60, 500, 30, kMenuHeight + 1 + top + kMargin);
}

FiltWindow::~FiltWindow()
{
	delete fPanelMessage;
}

void FiltWindow::update_event(int eventClass)
{
	char line[40];
	snprintf(line, sizeof(line), "%5s %7d", evnames[eventClass],
		int(fElement->counts[eventClass].load(std::memory_order_relaxed)));
	fLines[eventClass]->SetText(line);
}

void FiltWindow::refresh()
{
	DisableUpdates();
	for (int i = 0; i < kClasses; i++)
		if (fElement->changed[i].exchange(false, std::memory_order_acq_rel))
			update_event(i);
	EnableUpdates();
	fUpdatePending = false;
}

void FiltWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kEvents:
			// Cleared before the counts are read, so that a call counting
			// after the read posts again.
			fElement->eventPosted = false;
			fUpdatePending = true;
			break;
		case kReset:
			for (int i = 0; i < kClasses; i++) {
				fElement->counts[i] = 0;
				fElement->changed[i] = false;
				update_event(i);
			}
			break;
		default:
			BWindow::MessageReceived(message);
			break;
	}
}

void FiltWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	BWindow::DispatchMessage(message, handler);
	// Redraw once nothing else waits: a later message brings the refresh.
	if (fUpdatePending && CountWaitingMessages() == 0)
		refresh();
}

bool FiltWindow::QuitRequested()
{
	if (!IsHidden())
		Hide();
	if (fPanelMessage) {
		if (be_app)
			be_app->PostMessage(fPanelMessage);
		delete fPanelMessage;
		fPanelMessage = nullptr;
	}
	fElement->link.Detach();
	return false;
}

int FiltWindow::present(BMessage* message)
{
	Lock();
	if (!fPanelMessage && message) {
		fPanelMessage = message;
		SetTitle(fElement->label);
		if (IsHidden())
			Show();
	} else {
		// Not kept: this window keeps its own panel message.
		delete message;
		if (IsHidden()) {
			Show();
		} else {
			Hide();
			Show();
		}
	}
	Minimize(false);
	Activate(true);
	fElement->link.Shown();
	Unlock();
	return 0;
}

void FiltWindow::close()
{
	Lock();
	delete fPanelMessage;
	fPanelMessage = nullptr;
	Quit();
}

ZPORT ProcessInput(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&strmsetupmsg, Z_FILT, "Input", ProcessInput);
	add_help(&strmsetupmsg, "Tonvantrel/Tallyboard");
	return &strmsetupmsg;
}

ZEXPORT void* OpenElem()
{
	Params* element = new Params;
	BRect frame = cascade.Frame();
	cascade.Next();
	element->panel = new FiltWindow(frame, element);
	element->link.Attach(element->panel);
	return element;
}

ZEXPORT void CloseElem(void* elem)
{
	Params* element = static_cast<Params*>(elem);
	if (!element)
		return;
	element->closed = true;
	element->link.Detach();
	if (element->panel) {
		element->panel->close();
		element->panel = nullptr;
	}
}

ZEXPORT void TerminateElem(void* elem)
{
	Params* element = static_cast<Params*>(elem);
	if (!element)
		return;
	if (element->panel)
		element->panel->close();
	delete element;
}

ZEXPORT void ShutDown() {}

ZEXPORT void LabelElem(void* elem, const char* label)
{
	label_element(static_cast<Params*>(elem), label);
}

ZEXPORT int Panel(void* elem, BMessage* panelMessage)
{
	Params* element = static_cast<Params*>(elem);
	if (!element || !element->panel)
		return -1;
	return element->panel->present(panelMessage);
}

ZEXPORT void SaveState(void* elem, BMessage* state)
{
	Params* element = static_cast<Params*>(elem);
	if (element && element->panel)
		save_panel_frame(state, element->panel);
}

ZEXPORT void SetState(void* elem, BMessage* state)
{
	Params* element = static_cast<Params*>(elem);
	if (element && element->panel)
		restore_panel_frame(state, element->panel);
}

ZPORT ProcessInput(void* elem, ZItem*& items, int& count)
{
	Params* element = static_cast<Params*>(elem);
	if (element->closed)
		return -1;
	bool counted = false;
	for (int i = 0; i < count; i++) {
		if (items[i].type != Z_MIDI)
			continue;
		for (const MIDISeq& event : PacketEvents(items[i].data)) {
			int eventClass = event_class(event.status);
			if (eventClass == kClassNoteOn && event.data2 == 0)
				eventClass = kClassNoteOff;
			element->count_event(eventClass);
			counted = true;
		}
	}
	if (counted)
		element->update_events();
	return 0;
}

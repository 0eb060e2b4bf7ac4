// Textpane: a text window inside the diagram. 'LINE', 'TEXT' and 'DATA'
// items arriving at "Input" are appended to a scrolling text view, and an
// 'EODS' appends a marker line. The same view is an editor that sends text
// out of "Output": whole lines on Enter, single keystrokes, or the
// selection on request, plus an end-of-data item on request. "Trigger
// Send" sends the current selection whenever anything reaches it.

#include <PanelElement.h>
#include <PanelLink.h>
#include <Placement.h>
#include <ZModule.h>

#include <Autolock.h>
#include <InterfaceDefs.h>
#include <Locker.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <OS.h>
#include <PopUpMenu.h>
#include <ScrollView.h>
#include <StringView.h>
#include <TextView.h>
#include <ZMButton.h>
#include <ZMPanel.h>

#include <atomic>
#include <cstring>
#include <deque>

namespace {

const char* defaultlabel = "Streamer";
ZMessage setupmsg("Text Display/Send Module");

PanelCascade cascade = PanelCascade::StepDownLeft(BRect(220, 40, 600, 320));

enum SendMode : int32 { kLines = 0, kKeystrokes = 1, kSelectedOnly = 2 };
const char* const kModeLabels[3] = {"Lines", "Keystrokes", "Selected Only"};

const char kEndOfDataLine[] = "================End-of-Data===========\n";

enum : uint32 {
	kSendSelected = 'sdta',
	kSendEnd = 'seod',
	kSelectAll = 'mall',
	kMode = 'mode',
};

}  // namespace

// One outgoing item waiting for the output port.
struct TextBuf {
	uint32 type;
	int32 size;
	char* data;
};

class SVPanel;

class ZMParam {
public:
	ZMParam() : outputPermit(create_sem(0, "output active")) {}
	// Deleting the semaphore again after CloseElem only fails.
	~ZMParam()
	{
		delete_sem(outputPermit);
		for (TextBuf* buf : queue) {
			free(buf->data);
			delete buf;
		}
	}

	void queueText(TextBuf* buf);
	void displayText(const char* text, int32 length);

	std::atomic<int32> sendMode{kLines};
	std::atomic<bool> closed{false};
	std::atomic<bool> displaySuspended{true};
	const char* label = defaultlabel;
	sem_id outputPermit;
	std::deque<TextBuf*> queue;
	BLocker queueLock{"send queue"};
	SVPanel* panel = nullptr;
	PanelLink link;

	// CloseElem: a pull waiting for output returns.
	void after_close() { delete_sem(outputPermit); }
	void shown() { displaySuspended = false; }
	void save(BMessage* state) { save_value(state, "mode", sendMode); }
	void restore(const BMessage* state);
};

// Makes a queued item of the text between two offsets: the characters and
// a zero byte. Null when the range is empty.
TextBuf* MakeTextBuf(uint32 type, const char* text, int32 length)
{
	if (length <= 0)
		return nullptr;
	TextBuf* buf = new TextBuf{type, length + 1, static_cast<char*>(malloc(size_t(length) + 1))};
	memcpy(buf->data, text, size_t(length));
	buf->data[length] = 0;
	return buf;
}

class ShTextView : public BTextView {
public:
	ShTextView(BRect frame, ZMParam* element)
		: BTextView(frame, "Text Stream", BRect(0, 0, frame.Width(), frame.Height()), B_FOLLOW_ALL,
			  B_WILL_DRAW | B_NAVIGABLE | B_FRAME_EVENTS),
		  fElement(element)
	{
	}

	TextBuf* GetSegment(uint32 type, int32 start, int32 end) const
	{
		if (start == end)
			return nullptr;
		return MakeTextBuf(type, Text() + start, end - start);
	}

	TextBuf* GetSegment(uint32 type) const
	{
		int32 start, end;
		GetSelection(&start, &end);
		return GetSegment(type, start, end);
	}

	void KeyDown(const char* bytes, int32 numBytes) override;
	void MouseDown(BPoint where) override;
	void FrameResized(float width, float height) override;

private:
	bool ControlHeld() const
	{
		BMessage* message = Window() ? Window()->CurrentMessage() : nullptr;
		int32 modifiers = 0;
		if (message)
			message->FindInt32("modifiers", &modifiers);
		return (uint32(modifiers) & B_CONTROL_KEY) != 0;
	}

	// Where the line holding the offset starts, and where the next begins
	// (just after its newline, or the end of the text).
	int32 LineStart(int32 offset) const
	{
		while (offset > 0 && Text()[offset - 1] != '\n')
			offset--;
		return offset;
	}
	int32 NextLineStart(int32 offset) const
	{
		const char* text = Text();
		int32 length = TextLength();
		while (offset < length && text[offset] != '\n')
			offset++;
		return offset < length ? offset + 1 : length;
	}

	ZMParam* fElement;
};

class SVPanel : public ZMPanel {
public:
	SVPanel(ZMParam* element, BRect frame);

	void MessageReceived(BMessage* message) override;
	bool QuitRequested() override;
	void showMode(int32 mode);

	ShTextView* textView;

private:
	ZMParam* fElement;
	BPopUpMenu* fModeMenu;
};

void ZMParam::queueText(TextBuf* buf)
{
	if (!buf)
		return;
	{
		BAutolock guard(queueLock);
		queue.push_back(buf);
	}
	release_sem(outputPermit);
}

// Appends text at the end of the view and scrolls to it; a negative length
// means the text is zero-terminated. The caller holds the window's lock.
void AppendText(ShTextView* view, const char* text, int32 length)
{
	int32 end = view->TextLength();
	view->Select(end, end);
	view->ScrollToSelection();
	view->Insert(text, length < 0 ? int32(strlen(text)) : length);
	view->ScrollToSelection();
}

void ZMParam::displayText(const char* text, int32 length)
{
	link.WithLocked<SVPanel>([&](SVPanel* window) { AppendText(window->textView, text, length); });
}

void ShTextView::KeyDown(const char* bytes, int32 numBytes)
{
	int32 start, end;
	GetSelection(&start, &end);
	int32 mode = fElement->sendMode;
	if (mode == kKeystrokes) {
		// The keys go out; what shows in the view is what comes back in.
		fElement->queueText(MakeTextBuf(Z_TEXT, bytes, numBytes));
		return;
	}
	if (numBytes > 0 && bytes[0] == B_ENTER && mode != kSelectedOnly && !ControlHeld()) {
		if (end == TextLength()) {
			BTextView::KeyDown(bytes, numBytes);
			int32 caret, after;
			GetSelection(&caret, &after);
			int32 lineStart = LineStart(caret > 0 ? caret - 1 : 0);
			fElement->queueText(GetSegment(Z_LINE, lineStart, caret));
		} else {
			int32 lineStart = LineStart(start);
			int32 next = NextLineStart(start);
			fElement->queueText(GetSegment(Z_LINE, lineStart, next));
			Select(next, next);
			ScrollToSelection();
		}
		return;
	}
	BTextView::KeyDown(bytes, numBytes);
}

void ShTextView::MouseDown(BPoint where)
{
	// The first click into a window that is not in front only brings it
	// forward and focuses the text.
	if (Window() && !Window()->IsActive()) {
		Window()->Activate(true);
		MakeFocus(true);
		return;
	}
	BTextView::MouseDown(where);
}

void ShTextView::FrameResized(float width, float height)
{
	BTextView::FrameResized(width, height);
	// Lines wrap at the view's width.
	SetTextRect(BRect(0, 0, width, height));
}

SVPanel::SVPanel(ZMParam* element, BRect frame)
	: ZMPanel(frame, element, "Textpane", true), fElement(element)
{
	AddChild(new ZMButton(NextFrameBelow(95, 20), "SEND Selected", "SEND Selected",
		new BMessage(kSendSelected), 8, 3));
	AddChild(new ZMButton(NextFrameRight(115, 20), "SEND End-of-Data", "SEND End-of-Data",
		new BMessage(kSendEnd), 8, 3));
	AddChild(new ZMButton(NextFrameRight(30, 20), "All", "All", new BMessage(kSelectAll), 8, 3));
	BStringView* caption = new BStringView(NextFrameRight(50, 20), "caption", "Send as:");
	AddChild(caption);
	SetViewBoundsFromString(caption, "Send as:", 5, 1);

	BMenuBar* bar = new BMenuBar(NextFrameRight(10, 20), "menu bar", B_FOLLOW_LEFT | B_FOLLOW_TOP);
	fModeMenu = new BPopUpMenu(kModeLabels[kLines], true, true);
	for (int32 mode = 0; mode < 3; mode++) {
		BMessage* message = new BMessage(kMode);
		message->AddInt8("mode", int8(mode));
		fModeMenu->AddItem(new BMenuItem(kModeLabels[mode], message));
	}
	fModeMenu->ItemAt(kLines)->SetMarked(true);
	bar->AddItem(fModeMenu);
	bar->ResizeTo(bar->StringWidth(" Selected Only ") + 12, 20);
	AddChild(bar);

	BRect area = NextBelowAtLeft(frame.Width() - 2 * Margin(), 0);
	area.bottom = frame.Height() - Margin();
	textView = new ShTextView(BRect(0, 0, area.Width() - 14, area.Height() - 2), element);
	BScrollView* scroller = new BScrollView("scroller", textView, B_FOLLOW_ALL, 0, false, true);
	scroller->MoveTo(area.LeftTop());
	AddChild(scroller);
	SetSizeLimits(200, 2000, area.top + 40, 2000);
}

void SVPanel::showMode(int32 mode)
{
	Lock();
	if (BMenuItem* item = fModeMenu->ItemAt(mode))
		item->SetMarked(true);
	Unlock();
}

void SVPanel::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kSendSelected:
			fElement->queueText(textView->GetSegment(Z_TEXT));
			return;
		case kSendEnd:
			fElement->queueText(new TextBuf{Z_EODS, 0, nullptr});
			return;
		case kSelectAll:
			textView->SelectAll();
			return;
		case kMode: {
			int8 mode;
			if (message->FindInt8("mode", &mode) == B_OK && mode >= 0 && mode < 3)
				fElement->sendMode = mode;
			return;
		}
		default:
			ZMPanel::MessageReceived(message);
	}
}

bool SVPanel::QuitRequested()
{
	// A closed window shows nothing until the panel is opened again.
	fElement->displaySuspended = true;
	return ZMPanel::QuitRequested();
}

ZPORT ProcessOutput(void* elem, ZItem*& items, int& count);
ZPORT ProcessInput(void* elem, ZItem*& items, int& count);
ZPORT ControlPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&setupmsg, Z_DSRC, "Output", ProcessOutput);
	add_port(&setupmsg, Z_FILT, "Input", ProcessInput);
	add_port(&setupmsg, Z_FILT, "Trigger Send", ControlPacket);
	add_help(&setupmsg, "Flovantrel/Textpane");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	ZMParam* element = new ZMParam;
	BRect frame = cascade.Frame();
	frame.OffsetTo(cascade.Next());
	element->panel = new SVPanel(element, frame);
	element->link.Attach(element->panel);
	return element;
}

// A mode without a menu item is not taken.
void ZMParam::restore(const BMessage* state)
{
	int32 mode;
	if (state->FindInt32("mode", &mode) == B_OK && mode >= 0 && mode < 3) {
		sendMode = mode;
		if (panel)
			panel->showMode(mode);
	}
}

VANTREL_PANEL_ELEMENT_EXPORTS(ZMParam)

ZPORT ProcessInput(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	if (element->displaySuspended)
		return 0;
	for (int i = 0; i < count; i++) {
		const ZItem& item = items[i];
		switch (item.type) {
			case Z_LINE:
			case Z_TEXT:
				if (item.data) {
					// An owned text stops at its block's end even without a
					// terminator.
					const char* text = static_cast<const char*>(item.data);
					element->displayText(text, item.size > 0 ? int32(strnlen(text, size_t(item.size)))
															 : int32(strlen(text)));
				}
				break;
			case Z_DATA:
				if (const DataBuf* buf = static_cast<const DataBuf*>(item.data)) {
					const char* bytes = reinterpret_cast<const char*>(buf->data);
					int32 n = buf->count < 0 ? int32(strnlen(bytes, kDataBufSize))
						: std::min<int32>(buf->count, kDataBufSize);
					element->displayText(bytes, n);
				}
				break;
			case Z_EODS:
				element->displayText(kEndOfDataLine, -1);
				return 0;
			default:
				break;
		}
	}
	return 0;
}

ZPORT ControlPacket(void* elem, ZItem*&, int&)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	TextBuf* buf = nullptr;
	element->link.WithLocked<SVPanel>([&](SVPanel* window) { buf = window->textView->GetSegment(Z_TEXT); });
	element->queueText(buf);
	return 0;
}

ZPORT ProcessOutput(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	while (!element->closed && acquire_sem(element->outputPermit) == B_OK) {
		if (count == 0) {
			items = new ZItem[6];
			count = 6;
		}
		TextBuf* buf = nullptr;
		{
			BAutolock guard(element->queueLock);
			if (element->queue.empty())
				continue;
			buf = element->queue.front();
			element->queue.pop_front();
		}
		clear_item_plain(items[0]);
		items[0].type = buf->type;
		items[0].size = buf->size;
		items[0].data = buf->data;
		delete buf;
		return 0;
	}
	for (int i = 0; i < count; i++)
		clear_item_plain(items[i]);
	return -1;
}

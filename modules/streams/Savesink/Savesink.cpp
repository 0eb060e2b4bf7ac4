// Savesink: writes the data stream reaching its "Write" port into a file
// named in a save chooser: 'DATA' chunks byte for byte, 'TEXT' and 'LINE'
// items as their text without the zero byte. An 'EODS' closes the file.
// A status line shows the file's name, "<Closed>" or "<FAILED!>".

#include <PanelElement.h>
#include <PanelLink.h>
#include <Placement.h>
#include <Report.h>
#include <ZModule.h>

#include <AppDefs.h>
#include <Entry.h>
#include <File.h>
#include <FilePanel.h>
#include <OS.h>
#include <Path.h>
#include <String.h>
#include <StringView.h>
#include <ZMButton.h>
#include <ZMPanel.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

const char* defaultlabel = "Savesink";
ZMessage setupmsg("File Writer");

// New panels step 20 right and 20 down from (300, 20, 450, 80).
PanelCascade cascade(BRect(300, 20, 450, 80), BPoint(20, 20), BPoint(20, 20));

enum : uint32 {
	kWriteTo = 'okbt',
	kClose = 'stbt',
};

const char kClosed[] = "<Closed>";
const char kFailed[] = "<FAILED!>";

}  // namespace

class FiltWindow;

class ZMParam {
public:
	ZMParam() : filePermit(create_sem(1, "file input marshal")) {}
	// Deleting the semaphore again after CloseElem only fails.
	~ZMParam() { delete_sem(filePermit); }

	bool setwrite(const entry_ref& directory, const char* name);
	void setclosed();
	void setstatus(const char* text);
	// Writes the bytes; a failure closes the file. Called under the permit.
	bool write(const void* bytes, size_t length);

	sem_id filePermit;
	const char* label = defaultlabel;
	BRect windowRect;
	FiltWindow* panel = nullptr;
	// How the port thread reaches the panel: never through `panel`, which
	// CloseElem clears and whose window it quits at any moment.
	PanelLink link;
	BString directory;
	std::atomic<bool> closed{false};
	std::atomic<bool> statusSuppressed{true};
	BFile file;
	BString fileName;

	// CloseElem: the file is closed once no write is under way, and a
	// write waiting for the permit returns.
	void after_close()
	{
		if (acquire_sem(filePermit) == B_OK)
			file.Unset();
		delete_sem(filePermit);
	}
	void before_show() { statusSuppressed = false; }
	void save(BMessage* state);
	void restore(const BMessage* state);
};

class FiltWindow : public ZMPanel {
public:
	FiltWindow(ZMParam* element, BPoint origin);
	~FiltWindow() override;
	void MessageReceived(BMessage* message) override;

	BStringView* status;
	ZMButton* closeButton;
	BFilePanel* chooser;

private:
	ZMParam* fElement;
};

FiltWindow::FiltWindow(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	AddChild(new ZMButton(NextFrameBelow(70, 20), "write to", "Write to...", new BMessage(kWriteTo), 8, 3));
	closeButton = new ZMButton(NextFrameRight(55, 20), "close", "CLOSE", new BMessage(kClose), 8, 3);
	AddChild(closeButton);
	closeButton->SetEnabled(false);
	status = new BStringView(NextBelowAtLeft(130, 14), "Status", kClosed);
	AddChild(status);
	SetSizeLimits(130, 1200, 35, ContentFrame().bottom + Margin());

	BMessenger self(this);
	chooser = new BFilePanel(B_SAVE_PANEL, &self, nullptr, 0, false, nullptr, nullptr, false, true);
	chooser->SetTitle("File to Write");
}

FiltWindow::~FiltWindow()
{
	delete chooser;
}

void FiltWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kWriteTo:
			if (fElement->directory.Length() > 0)
				chooser->SetPanelDirectory(fElement->directory.String());
			chooser->Show();
			return;
		case B_SAVE_REQUESTED: {
			entry_ref directory;
			const char* name;
			if (message->FindRef("directory", &directory) == B_OK
				&& message->FindString("name", &name) == B_OK && fElement->setwrite(directory, name))
				closeButton->SetEnabled(true);
			return;
		}
		case kClose:
			fElement->setclosed();
			closeButton->SetEnabled(false);
			return;
		default:
			ZMPanel::MessageReceived(message);
	}
}

void ZMParam::setstatus(const char* text)
{
	if (statusSuppressed)
		return;
	link.WithLocked<FiltWindow>([text](FiltWindow* window) { window->status->SetText(text); });
}

bool ZMParam::setwrite(const entry_ref& dir, const char* name)
{
	BPath path(&dir);
	if (path.InitCheck() == B_OK)
		path.Append(name);
	if (acquire_sem(filePermit) != B_OK)
		return false;
	status_t result = path.InitCheck() == B_OK
		? file.SetTo(path.Path(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE) : path.InitCheck();
	if (result == B_OK)
		fileName = name;
	else
		file.Unset();
	release_sem(filePermit);
	if (result != B_OK) {
		report_problem(this, label, "cannot write \"%s\": %s", path.Path() ? path.Path() : name,
			strerror_status(result));
		setstatus(kFailed);
		return false;
	}
	setstatus(name);
	return true;
}

void ZMParam::setclosed()
{
	if (acquire_sem(filePermit) == B_OK) {
		file.Unset();
		release_sem(filePermit);
	}
	setstatus(kClosed);
}

bool ZMParam::write(const void* bytes, size_t length)
{
	if (length == 0)
		return true;
	ssize_t written = file.Write(bytes, length);
	if (written == ssize_t(length))
		return true;
	// A failed write (a full disk) is not passed over: the file is closed
	// and the status says so.
	report_problem(this, label, "writing \"%s\" failed: %s", fileName.String(),
		strerror_status(written < 0 ? status_t(written) : B_PARTIAL_WRITE));
	file.Unset();
	return false;
}

namespace {

// Gathers the bytes of one port call into few writes: a stream of short
// lines costs a write per call, not one per line.
class CallWriter {
public:
	explicit CallWriter(ZMParam* element) : fElement(element) {}

	// False once a write failed (the file is then closed).
	bool Add(const void* bytes, size_t length)
	{
		if (length > sizeof(fBuffer) - fUsed && !Flush())
			return false;
		if (length >= sizeof(fBuffer))
			return fElement->write(bytes, length);
		memcpy(fBuffer + fUsed, bytes, length);
		fUsed += length;
		return true;
	}

	bool Flush()
	{
		size_t used = fUsed;
		fUsed = 0;
		return fElement->write(fBuffer, used);
	}

private:
	ZMParam* fElement;
	char fBuffer[8192];
	size_t fUsed = 0;
};

}  // namespace

ZPORT WriteDataPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&setupmsg, Z_FILT, "Write", WriteDataPacket);
	add_help(&setupmsg, "Flovantrel/Savesink");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	ZMParam* element = panel_element::open<ZMParam, FiltWindow>(cascade);
	element->panel->Lock();
	element->windowRect = element->panel->Frame();
	element->panel->Unlock();
	return element;
}

// Once the panel is gone, its last frame and directory are saved.
void ZMParam::save(BMessage* state)
{
	if (panel) {
		if (panel->chooser)
			state->AddString("directory", panel->chooser->PanelDirectoryPath().c_str());
		return;
	}
	state->AddRect("window", windowRect);
	if (directory.Length() > 0)
		state->AddString("directory", directory.String());
}

void ZMParam::restore(const BMessage* state)
{
	BRect frame;
	if (state->FindRect("window", &frame) == B_OK)
		windowRect = frame;
	const char* path;
	if (state->FindString("directory", &path) == B_OK) {
		directory = path;
		if (panel && panel->chooser)
			panel->chooser->SetPanelDirectory(path);
	}
}

VANTREL_PANEL_ELEMENT_EXPORTS(ZMParam)

ZPORT WriteDataPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed || acquire_sem(element->filePermit) != B_OK)
		return -1;
	bool open = element->file.InitCheck() == B_OK;
	bool failed = false;
	CallWriter writer(element);
	for (int i = 0; open && i < count; i++) {
		const ZItem& item = items[i];
		if (!item.data && item.type != Z_EODS)
			continue;
		switch (item.type) {
			case Z_DATA: {
				const DataBuf* buf = static_cast<const DataBuf*>(item.data);
				// A negative count marks a zero-terminated string.
				size_t n = buf->count >= 0 ? size_t(std::min<int32>(buf->count, kDataBufSize))
					: strnlen(reinterpret_cast<const char*>(buf->data), kDataBufSize);
				open = writer.Add(buf->data, n);
				failed = !open;
				break;
			}
			case Z_TEXT:
			case Z_LINE: {
				const char* text = static_cast<const char*>(item.data);
				size_t n = item.size > 0 ? strnlen(text, size_t(item.size)) : strlen(text);
				open = writer.Add(text, n);
				failed = !open;
				break;
			}
			case Z_EODS:
				failed = !writer.Flush();
				element->file.Unset();
				open = false;
				break;
			default:
				break;
		}
	}
	if (open && !writer.Flush())
		failed = true;
	const char* status = element->file.InitCheck() == B_OK ? nullptr : failed ? kFailed : kClosed;
	release_sem(element->filePermit);
	// The status is shown after the permit is released: the panel's thread
	// holds its own lock while it waits for the permit.
	if (status)
		element->setstatus(status);
	return 0;
}

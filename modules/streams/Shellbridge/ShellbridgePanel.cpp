// The panel: Run and Stop, the status, the mode menu, the working
// directory (typed, chosen or dropped) and the command line.

#include "Shellbridge.h"

#include <Entry.h>
#include <FilePanel.h>
#include <FindDirectory.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <Node.h>
#include <PopUpMenu.h>
#include <StringView.h>
#include <ZMButton.h>
#include <ZMValueControl.h>

#include <sys/stat.h>

namespace {

// Indexed by ShellMode, so the order must follow kNormal, kIgnoreEOD, kAutoRestart.
const char* const kModeLabels[3] = {"Normal", "Ignore E-O-D", "Auto Restart"};

// Admits directories only, following links to what they name.
class DirRefFilter : public BRefFilter {
public:
	// Following the link means a link to a directory is admitted. A broken link, or a link to a
	// file, is not.
	bool Filter(const entry_ref* ref, BNode*, struct stat*, const char*) override
	{
		BEntry entry(ref, true);
		return entry.InitCheck() == B_OK && entry.IsDirectory();
	}
};

// One static filter serves every panel's chooser; the chooser keeps only its address.
DirRefFilter dirFilter;

}  // namespace

FiltWindow::FiltWindow(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	AddChild(new ZMButton(NextFrameBelow(40, 20), "Run", "Run", new BMessage(kRun), 8, 3));
	AddChild(new ZMButton(NextFrameRight(40, 20), "Stop", "Stop", new BMessage(kStop), 8, 3));
	// Looked up by this name in tests; MessageReceived sets its text from the running and stopped
	// messages.
	status = new BStringView(NextFrameRight(70, 20), "status", "Stopped");
	AddChild(status);

	BMenuBar* bar = new BMenuBar(NextFrameRight(90, 20), "menu bar", B_FOLLOW_LEFT | B_FOLLOW_TOP);
	// A radio-mode pop-up whose label follows the marked item. It starts at "Normal", matching the
	// element's initial mode.
	BPopUpMenu* menu = new BPopUpMenu(kModeLabels[kNormal], true, true);
	for (int32 mode = kNormal; mode <= kAutoRestart; mode++) {
		BMessage* message = new BMessage(kMode);
		// Stored as int8 and read back with FindInt8 in MessageReceived.
		message->AddInt8("mode", int8(mode));
		menu->AddItem(new BMenuItem(kModeLabels[mode], message));
	}
	menu->ItemAt(kNormal)->SetMarked(true);
	bar->AddItem(menu);
	modeMenu = menu;
	AddChild(bar);
	AddChild(new ZMButton(NextFrameRight(80, 20), "Browse Dirs", "Browse Dirs", new BMessage(kBrowse), 8, 3));

	// 333 is the cascade frame's width (628 − 295), so each field fills the first panel's width
	// less both margins, the caption and one spacing.
	float inner = 333 - 2 * Margin();
	AddChild(new BStringView(NextBelowAtLeft(60, 16), "directory caption", "Directory:"));
	directoryField = new ZMValueControl(NextFrameRight(inner - 60 - Spacing(), 16), "Directory", nullptr,
		new BMessage(kDirectoryEntered), B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
	AddChild(directoryField);
	AddChild(new BStringView(NextBelowAtLeft(60, 16), "command caption", "Command:"));
	commandField = new ZMValueControl(NextFrameRight(inner - 60 - Spacing(), 16), "Command", nullptr,
		new BMessage(kCommandEntered), B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
	AddChild(commandField);
	// Height cannot exceed the laid-out content plus a bottom margin. Width ranges from 130 to
	// 1200.
	SetSizeLimits(130, 1200, 35, ContentFrame().bottom + Margin());
}

FiltWindow::~FiltWindow()
{
	delete chooser;
}

void FiltWindow::FrameResized(float width, float height)
{
	// The text fields span the window's inner width.
	for (ZMValueControl* field : {directoryField, commandField}) {
		BRect frame = field->Frame();
		// Each field keeps its left edge and reaches the right margin, at least 20 wide. A width
		// of 400 with a field at 80 gives 320 − Margin().
		field->ResizeTo(std::max(20.0f, width - frame.left - Margin()), frame.Height());
	}
	ZMPanel::FrameResized(width, height);
}

void FiltWindow::showMode(int32 mode)
{
	// ItemAt returns null outside 0..2, so an unknown mode leaves the marking as it is.
	if (BMenuItem* item = modeMenu->ItemAt(mode))
		item->SetMarked(true);
}

void FiltWindow::showDirectory(const char* path)
{
	// Locks the window itself, so getdir can call it from any thread. A BWindow lock may be taken
	// again by the thread that holds it.
	Lock();
	directoryField->SetText(path);
	Unlock();
}

void FiltWindow::showCommand(const char* command)
{
	commandField->SetText(command);
}

std::string FiltWindow::commandText() const
{
	return commandField->Text() ? commandField->Text() : "";
}

void FiltWindow::takeCommand()
{
	// The field is read at the moment of the press or Enter, so the element runs exactly what is
	// typed.
	fElement->setCommand(commandText().c_str());
	fElement->request_run();
}

void FiltWindow::getopener()
{
	// Made once and kept, and deleted with the window. Its messenger targets this window, so
	// chosen directories come back to MessageReceived as "refs".
	if (!chooser) {
		BMessenger self(this);
		chooser = new BFilePanel(B_OPEN_PANEL, &self, nullptr, B_DIRECTORY_NODE, false, nullptr, &dirFilter,
			false, true);
		chooser->SetTitle("Directories");
		chooser->SetButtonLabel(B_DEFAULT_BUTTON, "Make Current");
	}
	// The chooser opens at the element's directory, or at home when none is set.
	std::optional<std::string> dir = fElement->directory();
	BPath home;
	if (!dir && find_directory(B_USER_DIRECTORY, &home) == B_OK)
		dir = home.Path();
	if (dir)
		chooser->SetPanelDirectory(dir->c_str());
	chooser->Show();
}

void FiltWindow::MessageReceived(BMessage* message)
{
	entry_ref ref;
	// A choice in the directory chooser, or anything dropped on the panel
	// that carries references.
	if (message->FindRef("refs", &ref) == B_OK) {
		fElement->getdir(ref);
		return;
	}
	switch (message->what) {
		case kRun:
		case kCommandEntered:
			takeCommand();
			return;
		case kStop:
			// In Auto Restart the run keeps going; only a second press, now in Normal mode, stops
			// it.
			if (fElement->mode == kAutoRestart) {
				// The first press only leaves Auto Restart.
				fElement->mode = kNormal;
				showMode(kNormal);
			} else {
				// Cleared before the stop, so the output port, seeing the run end, neither
				// restarts it nor starts it again through its own do_cmd.
				fElement->running = false;
				fElement->stop_cmd();
			}
			return;
		case kShowRunning:
			status->SetText("RUNNING");
			return;
		case kShowStopped: {
			const char* reason = nullptr;
			std::string text = "Stopped";
			// kShowStopped from stopLocked or a failed start may carry a reason, shown as
			// "Stopped: exit status 3".
			if (message->FindString("reason", &reason) == B_OK && reason)
				text = text + ": " + reason;
			status->SetText(text.c_str());
			return;
		}
		case kMode: {
			int8 mode;
			// Values outside the three modes are ignored.
			if (message->FindInt8("mode", &mode) == B_OK && mode >= kNormal && mode <= kAutoRestart)
				fElement->mode = mode;
			return;
		}
		case kBrowse:
			getopener();
			return;
		case kDirectoryEntered:
			fElement->getdir(directoryField->Text());
			return;
		default:
			ZMPanel::MessageReceived(message);
	}
}

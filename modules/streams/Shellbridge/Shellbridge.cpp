#include "Shellbridge.h"

#include <Placement.h>
#include <PanelElement.h>

#include <Alert.h>
#include <Entry.h>
#include <FindDirectory.h>
#include <ZMValueControl.h>

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

const char* defaultlabel = "Streamer";

namespace {

ZMessage setupmsg("Command Execution Module");

// How long an input call waits for a command that does not read its input
// before it drops what is left (2 s without progress).
constexpr int64_t kStallLimit = 2000000;

}  // namespace

ZMParam::ZMParam()
	: label(defaultlabel),
	  inputPermit(create_sem(1, "permit input")),
	  outputPermit(create_sem(0, "output active"))
{
	if (pipe2(wake, O_CLOEXEC) != 0)
		wake[0] = wake[1] = -1;
}

ZMParam::~ZMParam()
{
	std::shared_ptr<ShellRun> run;
	{
		std::lock_guard<std::mutex> guard(fLock);
		run = std::move(fRun);
	}
	if (run)
		run->End();
	for (int fd : wake)
		if (fd >= 0)
			close(fd);
}

std::shared_ptr<ShellRun> ZMParam::current()
{
	std::lock_guard<std::mutex> guard(fLock);
	return fRun;
}

void ZMParam::setCommand(const char* command)
{
	std::lock_guard<std::mutex> guard(fLock);
	fCommand = command ? command : "";
}

std::optional<std::string> ZMParam::command()
{
	std::lock_guard<std::mutex> guard(fLock);
	return fCommand;
}

void ZMParam::setDirectory(const char* path)
{
	std::lock_guard<std::mutex> guard(fLock);
	if (path)
		fDirectory = path;
	else
		fDirectory.reset();
}

std::optional<std::string> ZMParam::directory()
{
	std::lock_guard<std::mutex> guard(fLock);
	return fDirectory;
}

void ZMParam::stopLocked()
{
	std::shared_ptr<ShellRun> run;
	{
		std::lock_guard<std::mutex> guard(fLock);
		run = std::move(fRun);
	}
	std::string why = run ? run->End() : "";
	if (run && run->Dropped() > 0)
		fprintf(stderr, "%s: %llu bytes of input were dropped: the command did not read them\n", label,
			static_cast<unsigned long long>(run->Dropped()));
	BMessage stopped(kShowStopped);
	if (!why.empty()) {
		fprintf(stderr, "%s: the command ended with %s\n", label, why.c_str());
		stopped.AddString("reason", why.c_str());
	}
	link.Post(&stopped);
}

void ZMParam::stop_cmd()
{
	std::lock_guard<std::mutex> guard(fControlLock);
	stopLocked();
}

bool ZMParam::end_run(const std::shared_ptr<ShellRun>& run)
{
	std::lock_guard<std::mutex> guard(fControlLock);
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fRun != run)
			return false;
	}
	stopLocked();
	return true;
}

bool ZMParam::do_cmd()
{
	std::lock_guard<std::mutex> guard(fControlLock);
	stopLocked();
	if (closed)
		return false;
	std::optional<std::string> line = command();
	std::optional<std::string> dir = directory();
	auto run = std::make_shared<ShellRun>();
	std::string why;
	if (!run->Start(line ? line->c_str() : "", dir ? dir->c_str() : nullptr, &why)) {
		fprintf(stderr, "%s: cannot run \"%s\": %s\n", label, line ? line->c_str() : "", why.c_str());
		BMessage stopped(kShowStopped);
		stopped.AddString("reason", why.c_str());
		link.Post(&stopped);
		return false;
	}
	{
		std::lock_guard<std::mutex> lock(fLock);
		fRun = std::move(run);
	}
	link.Post(kShowRunning);
	return true;
}

void ZMParam::request_run()
{
	// A command that cannot start is not retried by the output port, even
	// in Auto Restart; the output still ends with one 'EODS'.
	running = do_cmd();
	release_sem(outputPermit);
}

void ZMParam::show_status()
{
	link.Post(current() ? kShowRunning : kShowStopped);
}

void ZMParam::getdir(const char* path)
{
	entry_ref ref;
	if (!path || get_ref_for_path(path, &ref) != B_OK) {
		getdir(entry_ref());
		return;
	}
	getdir(ref);
}

void ZMParam::getdir(const entry_ref& ref)
{
	BEntry entry(&ref, true);
	if (entry.InitCheck() == B_OK && entry.Exists() && !entry.IsDirectory())
		entry.GetParent(&entry);
	BPath path;
	if (entry.InitCheck() == B_OK && entry.IsDirectory()) {
		entry.GetPath(&path);
	} else {
		BAlert* alert = new BAlert("Bad dir", "Directory not found...", "OK");
		alert->Go(static_cast<BInvoker*>(nullptr));
		find_directory(B_USER_DIRECTORY, &path);
	}
	setDirectory(path.Path());
	if (panel)
		panel->showDirectory(path.Path() ? path.Path() : "");
}

ZPORT ProcessOutput(void* elem, ZItem*& items, int& count);
ZPORT ProcessInput(void* elem, ZItem*& items, int& count);
ZPORT ControlPacket(void* elem, ZItem*& items, int& count);

namespace {

PanelCascade cascade = PanelCascade::StepDownLeft(BRect(295, 20, 628, 100));

}  // namespace

ZEXPORT BMessage* ZM_Init()
{
	add_port(&setupmsg, Z_DSRC, "Output", ProcessOutput);
	add_port(&setupmsg, Z_FILT, "Input", ProcessInput);
	add_port(&setupmsg, Z_FILT, "Trigger Run", ControlPacket);
	add_help(&setupmsg, "Flovantrel/Shellbridge");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	ZMParam* element = new ZMParam;
	element->panel = new FiltWindow(element, cascade.Next());
	element->link.Attach(element->panel);
	return element;
}

ZEXPORT void CloseElem(void* elem)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element)
		return;
	element->closed = true;
	element->stop_cmd();
	element->link.Detach();
	close_element_panel(element);
	if (element->wake[1] >= 0) {
		char byte = 1;
		(void)!write(element->wake[1], &byte, 1);
	}
	delete_sem(element->inputPermit);
	delete_sem(element->outputPermit);
}

ZEXPORT void TerminateElem(void* elem)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element)
		return;
	if (element->panel)
		element->panel->Close();
	delete_sem(element->inputPermit);
	delete_sem(element->outputPermit);
	delete element;
}

ZEXPORT void ShutDown() {}

ZEXPORT void LabelElem(void* elem, const char* label)
{
	label_element(static_cast<ZMParam*>(elem), label);
}

ZEXPORT int Panel(void* elem, BMessage* panelMessage)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	int result = present_element(element, panelMessage);
	if (result == 0) {
		element->link.Shown();
		// A command may have started before the panel's first showing.
		element->show_status();
	}
	return result;
}

ZEXPORT void SaveState(void* elem, BMessage* state)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element || !state)
		return;
	if (element->panel)
		save_panel_frame(state, element->panel);
	if (std::optional<std::string> dir = element->directory())
		state->AddString("directory", dir->c_str());
	if (element->panel) {
		element->panel->Lock();
		std::string text = element->panel->commandText();
		element->panel->Unlock();
		if (!text.empty()) {
			element->setCommand(text.c_str());
			state->AddString("command", text.c_str());
		}
	}
	state->AddInt32("mode", element->mode);
	if (element->running)
		state->AddString("running", "");
}

ZEXPORT void SetState(void* elem, BMessage* state)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element || !state)
		return;
	FiltWindow* panel = element->panel;
	if (panel)
		restore_panel_frame(state, panel);
	const char* text;
	if (panel && state->FindString("directory", &text) == B_OK) {
		element->setDirectory(text);
		panel->showDirectory(text);
	}
	if (panel && state->FindString("command", &text) == B_OK) {
		panel->Lock();
		panel->showCommand(text);
		std::string taken = panel->commandText();
		panel->Unlock();
		element->setCommand(taken.c_str());
	}
	int32 mode;
	// A mode without a menu item is not taken.
	if (state->FindInt32("mode", &mode) == B_OK && mode >= kNormal && mode <= kAutoRestart) {
		element->mode = mode;
		if (panel) {
			panel->Lock();
			panel->showMode(mode);
			panel->Unlock();
		}
	}
	if (state->HasString("running")) {
		element->running = true;
		release_sem(element->outputPermit);
	}
}

ZPORT ProcessOutput(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	while (!element->closed && acquire_sem(element->outputPermit) == B_OK) {
		if (count == 0) {
			items = new ZItem[6];
			count = 6;
			items[0].type = Z_DATA;
			DataBuf* buf = static_cast<DataBuf*>(malloc(sizeof(DataBuf)));
			buf->count = 0;
			items[0].data = buf;
			items[0].size = int32(sizeof(DataBuf));
		}
		DataBuf* buf = static_cast<DataBuf*>(items[0].data);
		std::shared_ptr<ShellRun> run = element->current();
		bool failedToStart = false;
		if (!run && element->running) {
			failedToStart = !element->do_cmd();
			run = element->current();
		}
		ssize_t got = run ? run->Read(buf->data, kDataBufSize, element->wake[0]) : 0;
		if (element->closed)
			break;
		if (got > 0) {
			items[0].type = Z_DATA;
			buf->count = int32(got);
			if (got < kDataBufSize)
				buf->data[got] = 0;
			// The next call reads on at once.
			release_sem(element->outputPermit);
			return 0;
		}
		// The output ended. A run that a stop or a restart replaced has had
		// its say already; otherwise Auto Restart goes again, unless the
		// command could not even be started.
		bool ours = run ? element->end_run(run) : true;
		if (ours) {
			if (element->mode == kAutoRestart && element->running && !failedToStart)
				release_sem(element->outputPermit);
			else
				element->running = false;
		}
		items[0].type = Z_EODS;
		buf->count = 0;
		return 0;
	}
	for (int i = 0; i < count; i++)
		clear_item_plain(items[i]);
	return -1;
}

ZPORT ProcessInput(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed || acquire_sem(element->inputPermit) != B_OK)
		return -1;
	std::shared_ptr<ShellRun> run = element->current();
	if (run && run->InputOpen()) {
		SigpipeBlock quiet;
		bool wasStalled = run->Stalled();
		for (int i = 0; i < count && run->InputOpen(); i++) {
			const ZItem& item = items[i];
			switch (item.type) {
				case Z_DATA:
					if (const DataBuf* buf = static_cast<const DataBuf*>(item.data)) {
						const char* bytes = reinterpret_cast<const char*>(buf->data);
						size_t n = buf->count < 0 ? strnlen(bytes, kDataBufSize)
							: size_t(std::min<int32>(buf->count, kDataBufSize));
						run->Write(bytes, n, kStallLimit);
					}
					break;
				case Z_TEXT:
				case Z_LINE:
					if (item.data) {
						const char* text = static_cast<const char*>(item.data);
						run->Write(text, item.size > 0 ? strnlen(text, size_t(item.size)) : strlen(text),
							kStallLimit);
					}
					break;
				case Z_EODS:
					if (element->mode != kIgnoreEOD) {
						run->CloseInput();
						release_sem(element->inputPermit);
						return 0;
					}
					break;
				default:
					break;
			}
		}
		if (run->Stalled() && !wasStalled)
			fprintf(stderr, "%s: the command is not reading its input; dropping what it does not take\n",
				element->label);
	}
	release_sem(element->inputPermit);
	return 0;
}

ZPORT ControlPacket(void* elem, ZItem*&, int&)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	if (!element->command())
		return 0;
	element->request_run();
	return 0;
}

// Shellbridge: runs a shell command line as a child process joined to the
// diagram. Text and data reaching "Input" go to the command's standard
// input; its standard output leaves "Output" as 'DATA' chunks of up to
// 256 bytes and one 'EODS' when it ends.
#pragma once

#include "ShellRun.h"

#include <PanelLink.h>
#include <ZModule.h>

#include <OS.h>
#include <Path.h>
#include <ZMPanel.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class BFilePanel;
class BMenu;
class BStringView;
class ZMValueControl;
struct entry_ref;

enum ShellMode : int32 { kNormal = 0, kIgnoreEOD = 1, kAutoRestart = 2 };

enum : uint32 {
	kRun = 'brun',
	kStop = 'stop',
	kShowRunning = 'srun',
	kShowStopped = 'sstp',
	kMode = 'mode',
	kBrowse = 'dirp',
	kDirectoryEntered = 'edir',
	kCommandEntered = 'ecmd',
};

class FiltWindow;

class ZMParam {
public:
	ZMParam();
	~ZMParam();

	// Stops any running command and starts the element's command; false
	// when it could not be started (the panel says why).
	bool do_cmd();
	// Run, Enter in the command field and "Trigger Run": start the command
	// and let the output port read it.
	void request_run();
	// Stops the running command, if any, and shows "Stopped".
	void stop_cmd();
	// Ends `run` when it is still the element's command; false when a
	// stop or a restart got there first.
	bool end_run(const std::shared_ptr<ShellRun>& run);
	std::shared_ptr<ShellRun> current();
	// "RUNNING" or "Stopped" in the panel, as things stand now.
	void show_status();

	void setCommand(const char* command);
	std::optional<std::string> command();
	void setDirectory(const char* path);
	std::optional<std::string> directory();
	// Uses a chosen or dropped directory: a file stands for its folder,
	// and anything else for the user's home, with an alert.
	void getdir(const entry_ref& ref);
	void getdir(const char* path);

	std::atomic<bool> closed{false};
	const char* label;
	std::atomic<int32> mode{kNormal};
	std::atomic<bool> running{false};
	sem_id inputPermit;
	sem_id outputPermit;
	FiltWindow* panel = nullptr;
	PanelLink link;
	// Readable once the element is closed: ends a blocked read.
	int wake[2] = {-1, -1};

	// Input calls wait for a requested command to start and for a command
	// to take more input; a byte in this pipe wakes them to look again (a
	// start, a stop, the close, the host ending the run's waits).
	int inputWake[2] = {-1, -1};
	void wakeInput();
	// Waits until `fd` (when not negative) can be written or the input is
	// woken; false when the wait is refused or the element is closed.
	bool waitInput(int fd);
	// The run that input goes to: the current one, after waiting while a
	// run has been requested but not started yet. Null when none runs, or
	// when the wait was refused (*refused is then set).
	std::shared_ptr<ShellRun> awaitRun(bool* refused);

private:
	void stopLocked();

	// Serialises starting and stopping, from the panel, the trigger port
	// and the output port.
	std::mutex fControlLock;
	// Guards the values below.
	std::mutex fLock;
	std::shared_ptr<ShellRun> fRun;
	std::optional<std::string> fCommand;
	std::optional<std::string> fDirectory;
};

class FiltWindow : public ZMPanel {
public:
	FiltWindow(ZMParam* element, BPoint origin);
	~FiltWindow() override;

	void MessageReceived(BMessage* message) override;
	void FrameResized(float width, float height) override;

	// Called with the window locked or from its thread.
	void showMode(int32 mode);
	void showDirectory(const char* path);
	void showCommand(const char* command);
	std::string commandText() const;
	void getopener();

	ZMValueControl* commandField;
	ZMValueControl* directoryField;
	BStringView* status;
	BMenu* modeMenu;
	BFilePanel* chooser = nullptr;

private:
	void takeCommand();

	ZMParam* fElement;
};

extern const char* defaultlabel;

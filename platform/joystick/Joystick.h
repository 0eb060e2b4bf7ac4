// A game controller, read through the Linux joystick interface: the
// devices "js0", "js1", ... of the joystick folder (/dev/input unless the
// host sets another), each delivering 8-byte event records (time, value,
// type, number). Update reads what the device has sent since the last
// call; the axis positions and the button mask are those of the newest
// records.
//
// A device that goes away (unplugged, or its file removed) is closed;
// every later Update tries to open it again by the same name, so a device
// that comes back is read again without a new Open.
#pragma once

#include <OS.h>
#include <SupportDefs.h>

#include <string>
#include <vector>

class BString;

class BJoystick {
public:
	BJoystick();
	virtual ~BJoystick();

	// Opens the device by the name GetDeviceName gave (or by a full path).
	// Reads the records the device sends on opening, which give the
	// starting positions and, where the device cannot be asked, the number
	// of axes and buttons.
	status_t Open(const char* portName);
	status_t Open(const char* portName, bool enhanced);
	void Close();

	// The devices of the joystick folder, in the order of their numbers.
	int32 CountDevices();
	status_t GetDeviceName(int32 n, char* name, size_t bufferSize = B_OS_NAME_LENGTH);

	// Reads every record waiting. B_OK while the device is there;
	// B_ENTRY_NOT_FOUND while it is gone (the last values stay).
	status_t Update();

	// One stick per device; 0 before Open.
	int32 CountSticks();
	int32 CountAxes();
	int32 CountButtons();
	int32 CountHats();
	// Writes CountAxes() positions, each -32768 to 32767. The count may
	// grow when a device that cannot be asked sends a higher axis number.
	status_t GetAxisValues(int16* outValues, int32 forStick = 0);
	// Bit b set while button b is held (buttons 0 to 31).
	uint32 ButtonValues(int32 forStick = 0);
	// The name the device gives itself, or the device name when it gives
	// none.
	status_t GetControllerName(BString* name);

	// Whether the device is open and readable now.
	bool IsConnected() const { return fFd >= 0; }

private:
	BJoystick(const BJoystick&) = delete;
	BJoystick& operator=(const BJoystick&) = delete;

	bool Reopen();
	// Reads the waiting records; false when the device is gone.
	bool Drain();
	void Lost();

	std::string fName;
	std::string fPath;
	std::string fControllerName;
	int fFd = -1;
	bool fOpened = false;
	int32 fAxisCount = 0;
	int32 fButtonCount = 0;
	std::vector<int16> fAxes;
	uint32 fButtons = 0;
};

// The folder the joystick devices are looked up in; "/dev/input" unless
// set. The host sets it once, before any module is loaded.
void platform_set_joystick_directory(const char* path);
std::string platform_joystick_directory();

// The game-port source: devices shared by every element of the module, the
// sampling thread that reads them, and the element.
#pragma once

#include <ZItem.h>

#include <Joystick.h>
#include <Locker.h>
#include <Message.h>
#include <OS.h>

#include <atomic>
#include <vector>

class ZMPanel;

// Axes reported per device; further axes of a device are not read.
constexpr int kStickAxes = 10;

enum : int32 {
	kRangeScaled = 1,  // "0..127"
	kRangeRaw = 2,     // "-32K..32K"
};

// One joystick device the module has seen, shared by all its elements.
// Everything but next and name is guarded by stickLock.
struct StickRef {
	explicit StickRef(const char* deviceName);
	~StickRef();

	// Samples the device and wakes its users when it changed noticeably.
	void readStick();
	void releaseUser();

	StickRef* next = nullptr;
	char* name;
	bool present = false;
	int32 openCount = 0;
	BJoystick joystick;
	int16 previous[kStickAxes] = {};
	int32 axisCount = 0;
	std::vector<int16> axisValues;
	// Per axis the sign of its last change; 0 before it first moved.
	std::vector<int32> directions;
	uint32 buttonBits = 0;
	uint32 buttonChanges = 0;
	int16 continueThreshold = 300;
	int16 reverseThreshold = 1000;
	uint32 changeSet = 0;
	std::vector<sem_id> users;

	// Newest first; entries live until ShutDown.
	static StickRef* list;
};

// Guards the device list, every device's state and users, and each
// element's device: the enumeration, opening and closing on the window
// thread, the sampling pass, and the output port reading a sample.
extern BLocker stickLock;

// Enumerates the devices; the caller holds stickLock.
void getSticks();

class ZMParam {
public:
	ZMParam();
	// Deleting the semaphore again after CloseElem only fails.
	~ZMParam() { delete_sem(wake); }

	// Opens the device for this element (closing its previous one); the
	// caller holds stickLock.
	void open(StickRef* stick);
	void close();

	// CloseElem: the device is let go and the port's wait ends.
	void after_close();
	// ShutDown: the device thread stops and the device list goes.
	static void shut_down();
	void save(BMessage* state);
	void restore(const BMessage* state);

	const char* label;
	std::atomic<bool> closed{false};
	// The GPortPanel of JoyreadPanel.cpp.
	ZMPanel* panel = nullptr;
	StickRef* stick = nullptr;
	sem_id wake;
	std::atomic<int32> range{kRangeScaled};
};

// Panel side (JoyreadPanel.cpp).
void create_panel(ZMParam* params);
// Shows the restored device and range in the pop-ups.
void show_device(ZMParam* params, StickRef* stick);
void show_range(ZMParam* params, int32 range);

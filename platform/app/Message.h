// Messages: a command code plus named, typed fields, each holding one or
// more values. Messages are delivered to handlers by loopers and can be
// flattened into a self-describing byte stream.
#pragma once

#include <OS.h>
#include <Rect.h>
#include <String.h>
#include <TypeConstants.h>
#include <AppDefs.h>

#include <memory>
#include <string>
#include <vector>

// BMessage keeps every named field as a Field record in the fFields vector: a name, one type code,
// a fixed-size flag, and each value stored as its own byte vector. The typed Add, Find, Replace,
// Has and Get families all reduce to that byte-level storage, through the private helpers
// FindField, Locate, Replace and the AddValue and FindValue templates. Unflattening passes a
// nesting depth to UnflattenChecked and CheckItem, which validate each item's bytes against its
// type code. The delivery bookkeeping fields have no public setters, so they are reached through
// the friend classes declared in the private section.
class BHandler;
class BLooper;
class BMessenger;
class BDataIO;
struct entry_ref;

namespace platform_private {
struct ReplyWaiter;
struct MessageAccess;
}

// What a message's field data looks like when flattened (see
// Message.cpp for the layout).
enum { B_MESSAGE_FLAT_VERSION = 1 };
// A multi-character literal whose exact integer value is implementation-defined in C++, so compare
// it only against other uses of this same macro.
#define B_MESSAGE_FLAT_MAGIC 'VMSG'

// Deepest nesting of messages inside messages that Unflatten() accepts.
#define B_MESSAGE_MAX_NESTING 64

// The destructor is virtual, so a subclass can be deleted through a BMessage pointer; copy
// construction and assignment are declared, so messages can be passed and stored by value.
class BMessage {
public:
	// Kept public so handlers can switch on it and change it directly; it is separate from the
	// field data.
	uint32 what;

	BMessage();
	BMessage(uint32 what);
	BMessage(const BMessage& other);
	virtual ~BMessage();

	BMessage& operator=(const BMessage& other);

	// Field information.
	status_t GetInfo(type_code typeRequested, int32 index, char** nameFound,
		type_code* typeFound, int32* countFound = nullptr) const;
	// Walks fields by position, counting index only among fields that match typeRequested;
	// countFound is optional and receives that field's number of items.
	status_t GetInfo(type_code typeRequested, int32 index, const char** nameFound,
		type_code* typeFound, int32* countFound = nullptr) const;
	status_t GetInfo(const char* name, type_code* typeFound, int32* countFound = nullptr) const;
	// fixedSize reports the flag held in Field::fixedSize, which is set for the whole field rather
	// than per item.
	status_t GetInfo(const char* name, type_code* typeFound, bool* fixedSize) const;
	status_t GetInfo(const char* name, type_code* typeFound, int32* countFound,
		bool* fixedSize) const;
	int32 CountNames(type_code type) const;
	bool IsEmpty() const;
	bool IsSystem() const;
	bool IsReply() const;
	void PrintToStream() const;
	status_t Rename(const char* oldEntry, const char* newEntry);

	// Delivery information.
	bool WasDelivered() const;
	// The rest of this group reads the delivery bookkeeping in the private section, not the field
	// data.
	bool IsSourceWaiting() const;
	bool IsSourceRemote() const;
	BMessenger ReturnAddress() const;
	const BMessage* Previous() const;
	bool WasDropped() const;
	BPoint DropPoint(BPoint* offset = nullptr) const;

	// Replies.
	status_t SendReply(uint32 command, BHandler* replyTo = nullptr);
	status_t SendReply(BMessage* reply, BHandler* replyTo = nullptr,
		bigtime_t timeout = B_INFINITE_TIMEOUT);
	status_t SendReply(BMessage* reply, BMessenger replyTo,
		bigtime_t timeout = B_INFINITE_TIMEOUT);
	status_t SendReply(uint32 command, BMessage* replyToReply);
	// The two timeouts are separate: one bounds delivery of the reply, the other bounds the wait
	// for an answer to that reply.
	status_t SendReply(BMessage* reply, BMessage* replyToReply,
		bigtime_t sendTimeout = B_INFINITE_TIMEOUT,
		bigtime_t replyTimeout = B_INFINITE_TIMEOUT);

	// Flattening.
	ssize_t FlattenedSize() const;
	// size is the capacity of buffer; FlattenedSize() gives the number of bytes the caller must
	// provide.
	status_t Flatten(char* buffer, ssize_t size) const;
	status_t Flatten(BDataIO* stream, ssize_t* size = nullptr) const;
	// Sizes the result itself, so no FlattenedSize() call is needed beforehand.
	std::vector<uint8> Flatten() const;
	// Reads a flattened message whose size is taken from its header; use
	// the sized form whenever the buffer's length is known.
	status_t Unflatten(const char* flatBuffer);
	status_t Unflatten(const char* flatBuffer, ssize_t size);
	status_t Unflatten(BDataIO* stream);

	// Adding data.
	status_t AddRect(const char* name, BRect rect);
	status_t AddPoint(const char* name, BPoint point);
	status_t AddString(const char* name, const char* string);
	status_t AddString(const char* name, const BString& string);
	status_t AddInt8(const char* name, int8 value);
	status_t AddUInt8(const char* name, uint8 value);
	status_t AddInt16(const char* name, int16 value);
	status_t AddUInt16(const char* name, uint16 value);
	status_t AddInt32(const char* name, int32 value);
	status_t AddUInt32(const char* name, uint32 value);
	status_t AddInt64(const char* name, int64 value);
	status_t AddUInt64(const char* name, uint64 value);
	status_t AddBool(const char* name, bool value);
	status_t AddFloat(const char* name, float value);
	status_t AddDouble(const char* name, double value);
	status_t AddPointer(const char* name, const void* pointer);
	status_t AddMessenger(const char* name, BMessenger messenger);
	status_t AddRef(const char* name, const entry_ref* ref);
	status_t AddMessage(const char* name, const BMessage* message);
	// type and isFixedSize describe the whole field (Field::type, Field::fixedSize), while
	// numBytes is the size of a single item.
	status_t AddData(const char* name, type_code type, const void* data,
		ssize_t numBytes, bool isFixedSize = true, int32 count = 1);

	// Removing data.
	status_t RemoveData(const char* name, int32 index = 0);
	// Drops the whole field and every item in it, whereas RemoveData takes out a single item at
	// one index.
	status_t RemoveName(const char* name);
	status_t MakeEmpty();

	// Finding data.
	status_t FindRect(const char* name, BRect* rect) const;
	// index counts from 0 within the field's items, so a field built by two AddRect calls with the
	// same name holds items 0 and 1.
	status_t FindRect(const char* name, int32 index, BRect* rect) const;
	status_t FindPoint(const char* name, BPoint* point) const;
	status_t FindPoint(const char* name, int32 index, BPoint* point) const;
	status_t FindString(const char* name, const char** string) const;
	status_t FindString(const char* name, int32 index, const char** string) const;
	status_t FindString(const char* name, BString* string) const;
	status_t FindString(const char* name, int32 index, BString* string) const;
	status_t FindInt8(const char* name, int8* value) const;
	status_t FindInt8(const char* name, int32 index, int8* value) const;
	status_t FindUInt8(const char* name, uint8* value) const;
	status_t FindUInt8(const char* name, int32 index, uint8* value) const;
	status_t FindInt16(const char* name, int16* value) const;
	status_t FindInt16(const char* name, int32 index, int16* value) const;
	status_t FindUInt16(const char* name, uint16* value) const;
	status_t FindUInt16(const char* name, int32 index, uint16* value) const;
	status_t FindInt32(const char* name, int32* value) const;
	status_t FindInt32(const char* name, int32 index, int32* value) const;
	status_t FindUInt32(const char* name, uint32* value) const;
	status_t FindUInt32(const char* name, int32 index, uint32* value) const;
	status_t FindInt64(const char* name, int64* value) const;
	status_t FindInt64(const char* name, int32 index, int64* value) const;
	status_t FindUInt64(const char* name, uint64* value) const;
	status_t FindUInt64(const char* name, int32 index, uint64* value) const;
	status_t FindBool(const char* name, bool* value) const;
	status_t FindBool(const char* name, int32 index, bool* value) const;
	status_t FindFloat(const char* name, float* value) const;
	status_t FindFloat(const char* name, int32 index, float* value) const;
	status_t FindDouble(const char* name, double* value) const;
	status_t FindDouble(const char* name, int32 index, double* value) const;
	status_t FindPointer(const char* name, void** pointer) const;
	status_t FindPointer(const char* name, int32 index, void** pointer) const;
	status_t FindMessenger(const char* name, BMessenger* messenger) const;
	status_t FindMessenger(const char* name, int32 index, BMessenger* messenger) const;
	status_t FindRef(const char* name, entry_ref* ref) const;
	status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
	status_t FindMessage(const char* name, BMessage* message) const;
	status_t FindMessage(const char* name, int32 index, BMessage* message) const;
	status_t FindData(const char* name, type_code type, const void** data,
		ssize_t* numBytes) const;
	// Gives back the item's address and its length in numBytes, so callers read typed bytes
	// without a typed accessor; type must match the field's type code.
	status_t FindData(const char* name, type_code type, int32 index,
		const void** data, ssize_t* numBytes) const;

	// Replacing data.
	status_t ReplaceRect(const char* name, BRect rect);
	status_t ReplaceRect(const char* name, int32 index, BRect rect);
	status_t ReplacePoint(const char* name, BPoint point);
	status_t ReplacePoint(const char* name, int32 index, BPoint point);
	status_t ReplaceString(const char* name, const char* string);
	status_t ReplaceString(const char* name, int32 index, const char* string);
	status_t ReplaceString(const char* name, const BString& string);
	status_t ReplaceString(const char* name, int32 index, const BString& string);
	status_t ReplaceInt8(const char* name, int8 value);
	status_t ReplaceInt8(const char* name, int32 index, int8 value);
	status_t ReplaceUInt8(const char* name, uint8 value);
	status_t ReplaceUInt8(const char* name, int32 index, uint8 value);
	status_t ReplaceInt16(const char* name, int16 value);
	status_t ReplaceInt16(const char* name, int32 index, int16 value);
	status_t ReplaceUInt16(const char* name, uint16 value);
	status_t ReplaceUInt16(const char* name, int32 index, uint16 value);
	status_t ReplaceInt32(const char* name, int32 value);
	status_t ReplaceInt32(const char* name, int32 index, int32 value);
	status_t ReplaceUInt32(const char* name, uint32 value);
	status_t ReplaceUInt32(const char* name, int32 index, uint32 value);
	status_t ReplaceInt64(const char* name, int64 value);
	status_t ReplaceInt64(const char* name, int32 index, int64 value);
	status_t ReplaceUInt64(const char* name, uint64 value);
	status_t ReplaceUInt64(const char* name, int32 index, uint64 value);
	status_t ReplaceBool(const char* name, bool value);
	status_t ReplaceBool(const char* name, int32 index, bool value);
	status_t ReplaceFloat(const char* name, float value);
	status_t ReplaceFloat(const char* name, int32 index, float value);
	status_t ReplaceDouble(const char* name, double value);
	status_t ReplaceDouble(const char* name, int32 index, double value);
	status_t ReplacePointer(const char* name, const void* pointer);
	status_t ReplacePointer(const char* name, int32 index, const void* pointer);
	status_t ReplaceMessenger(const char* name, BMessenger messenger);
	status_t ReplaceMessenger(const char* name, int32 index, BMessenger messenger);
	status_t ReplaceRef(const char* name, const entry_ref* ref);
	status_t ReplaceRef(const char* name, int32 index, const entry_ref* ref);
	status_t ReplaceMessage(const char* name, const BMessage* message);
	status_t ReplaceMessage(const char* name, int32 index, const BMessage* message);
	status_t ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes);
	status_t ReplaceData(const char* name, type_code type, int32 index,
		const void* data, ssize_t numBytes);

	// Presence tests.
	bool HasSameData(const BMessage& other, bool ignoreFieldOrder = true,
		bool deep = false) const;
	// With the default index of 0, this tests whether the field has at least one item of that
	// type.
	bool HasRect(const char* name, int32 index = 0) const;
	bool HasPoint(const char* name, int32 index = 0) const;
	bool HasString(const char* name, int32 index = 0) const;
	bool HasInt8(const char* name, int32 index = 0) const;
	bool HasUInt8(const char* name, int32 index = 0) const;
	bool HasInt16(const char* name, int32 index = 0) const;
	bool HasUInt16(const char* name, int32 index = 0) const;
	bool HasInt32(const char* name, int32 index = 0) const;
	bool HasUInt32(const char* name, int32 index = 0) const;
	bool HasInt64(const char* name, int32 index = 0) const;
	bool HasUInt64(const char* name, int32 index = 0) const;
	bool HasBool(const char* name, int32 index = 0) const;
	bool HasFloat(const char* name, int32 index = 0) const;
	bool HasDouble(const char* name, int32 index = 0) const;
	bool HasPointer(const char* name, int32 index = 0) const;
	bool HasMessenger(const char* name, int32 index = 0) const;
	bool HasRef(const char* name, int32 index = 0) const;
	bool HasMessage(const char* name, int32 index = 0) const;
	bool HasData(const char* name, type_code type, int32 index = 0) const;

	// Lookups with a default for a missing field.
	bool GetBool(const char* name, bool defaultValue = false) const;
	bool GetBool(const char* name, int32 index, bool defaultValue) const;
	int8 GetInt8(const char* name, int8 defaultValue) const;
	uint8 GetUInt8(const char* name, uint8 defaultValue) const;
	int16 GetInt16(const char* name, int16 defaultValue) const;
	uint16 GetUInt16(const char* name, uint16 defaultValue) const;
	int32 GetInt32(const char* name, int32 defaultValue) const;
	int32 GetInt32(const char* name, int32 index, int32 defaultValue) const;
	uint32 GetUInt32(const char* name, uint32 defaultValue) const;
	int64 GetInt64(const char* name, int64 defaultValue) const;
	uint64 GetUInt64(const char* name, uint64 defaultValue) const;
	float GetFloat(const char* name, float defaultValue) const;
	double GetDouble(const char* name, double defaultValue) const;
	// The default is nullptr, so callers that omit it must check for a null result.
	const char* GetString(const char* name, const char* defaultValue = nullptr) const;
	const char* GetString(const char* name, int32 index, const char* defaultValue) const;
	BRect GetRect(const char* name, const BRect& defaultValue) const;
	BPoint GetPoint(const char* name, const BPoint& defaultValue) const;
	void* GetPointer(const char* name, const void* defaultValue = nullptr) const;

	// Older value-returning lookups.
	BRect FindRect(const char* name, int32 index = 0) const;
	// These return a bare value with no status, so a missing field cannot be told apart from a
	// stored value equal to the failure result; the status-returning overloads keep that
	// distinction.
	BPoint FindPoint(const char* name, int32 index = 0) const;
	const char* FindString(const char* name, int32 index = 0) const;
	int8 FindInt8(const char* name, int32 index = 0) const;
	int16 FindInt16(const char* name, int32 index = 0) const;
	int32 FindInt32(const char* name, int32 index = 0) const;
	int64 FindInt64(const char* name, int32 index = 0) const;
	bool FindBool(const char* name, int32 index = 0) const;
	float FindFloat(const char* name, int32 index = 0) const;
	double FindDouble(const char* name, int32 index = 0) const;

private:
	// These friends can read and set the delivery bookkeeping below, which has no public setters.
	friend class BLooper;
	friend class BMessenger;
	friend class BMessageQueue;
	friend struct platform_private::ReplyWaiter;
	friend struct platform_private::MessageAccess;

	// One record per name. Every item in items shares the record's type and fixedSize flag.
	struct Field {
		std::string name;
		type_code type;
		bool fixedSize;
		// Each value is its own byte vector, so items of variable-length types such as strings or
		// nested messages can differ in size. The index taken by the Find, Replace and Has methods
		// selects an element here.
		std::vector<std::vector<uint8>> items;
	};

	// A const and a non-const pair, so mutating and read-only paths can share one name search.
	Field* FindField(const char* name);
	const Field* FindField(const char* name) const;
	// Takes name, type and index together and hands back the stored item through item, so callers
	// get one status for a missing name, a wrong type or an index out of range.
	status_t Locate(const char* name, type_code type, int32 index,
		const std::vector<uint8>** item) const;
	// Byte-level counterpart of the typed Replace methods; numBytes is the length of the new item.
	status_t Replace(const char* name, type_code type, int32 index,
		const void* data, ssize_t numBytes);
	// T is the value's C++ type and type is the type code recorded for the field; these serve the
	// fixed-layout Add and Find methods.
	template <typename T> status_t AddValue(const char* name, type_code type, const T& value);
	template <typename T> status_t FindValue(const char* name, type_code type, int32 index, T* value) const;
	// Works on raw bytes with an explicit size. depth carries the current nesting level, so nested
	// messages can be bounded by B_MESSAGE_MAX_NESTING.
	status_t UnflattenChecked(const uint8* data, size_t size, int depth);
	// B_OK when one item of the type may hold these bytes: strings end in a
	// zero byte, nested messages read back (at this nesting depth),
	// references have their layout.
	static status_t CheckItem(type_code type, const uint8* bytes, size_t size, int depth = 1);

	// A std::vector keeps fields in insertion order, which index-based GetInfo enumeration and an
	// order-sensitive HasSameData can observe. Growing the vector can leave any Field* taken
	// earlier dangling, so don't hold a FindField result across an insertion.
	std::vector<Field> fFields;

	// Delivery bookkeeping.
	int32 fTargetToken = -1;
	bool fPreferredTarget = true;
	int32 fReplyLooper = -1;
	int32 fReplyHandler = -1;
	bool fReplyPreferred = true;
	bool fIsReply = false;
	bool fWasDelivered = false;
	bool fReplied = false;
	// Shared ownership lets the waiter outlive this message while another party still holds it;
	// ReplyWaiter is a friend, so it can reach this private state.
	std::shared_ptr<platform_private::ReplyWaiter> fWaiter;
	BMessage* fOriginal = nullptr;
};

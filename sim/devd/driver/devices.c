/* The devices of tiktal_sim.sys: one per value of the service key's Parameters\Devices, read once
 * at start. A value's name is a module's interface path without its "\\?\" (the name of the
 * device's symbolic link), its data the module's entry name (which names the daemon's pipe). */
#include "driver.h"

enum { MaxLinkChars = 512, MaxEntryChars = 64, MaxModules = 1024 };

static const WCHAR DevicesKey[] = L"\\Parameters\\Devices";
static const WCHAR LinkPrefix[] = L"\\??\\";
static const WCHAR PipePrefix[] = L"\\??\\pipe\\tiktal-devd-";
static const WCHAR DevicePrefix[] = L"\\Device\\TiktalSim";

/* Whether text (bytes long) is 1..maxChars printable ASCII characters without a backslash; an
 * entry name is letters, digits, '-' and '_' only. */
static BOOLEAN ValidName(const WCHAR *text, ULONG bytes, ULONG maxChars, BOOLEAN entry) {
  /* A byte count that is not a whole number of WCHARs is refused: 7 bytes fails, while 8 bytes is
     4 characters. Zero characters and more than maxChars are refused too. */
  ULONG count = bytes / sizeof(WCHAR);
  if (bytes % sizeof(WCHAR) || count == 0 || count > maxChars) return FALSE;
  for (ULONG i = 0; i < count; ++i) {
    WCHAR c = text[i];
    BOOLEAN word = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
                   c == L'_';
    /* A link name may use any character from 0x21 to 0x7E except a backslash. An entry name may
       use only the word characters. */
    if (entry ? !word : (c <= 0x20 || c >= 0x7F || c == L'\\')) return FALSE;
  }
  return TRUE;
}

/* out = prefix followed by bytes of text, in a buffer of its own. */
static NTSTATUS Joined(UNICODE_STRING *out, const WCHAR *prefix, ULONG prefixBytes, const WCHAR *text, ULONG bytes) {
  /* The string holds exactly prefix plus text, with no terminating NUL, as a UNICODE_STRING
     allows. */
  out->Buffer = ExAllocatePoolWithTag(NonPagedPool, prefixBytes + bytes, TIKTAL_SIM_TAG);
  if (!out->Buffer) return STATUS_INSUFFICIENT_RESOURCES;
  RtlCopyMemory(out->Buffer, prefix, prefixBytes);
  RtlCopyMemory((UCHAR *)out->Buffer + prefixBytes, text, bytes);
  out->Length = out->MaximumLength = (USHORT)(prefixBytes + bytes);
  return STATUS_SUCCESS;
}

static void DeleteModule(PDEVICE_OBJECT device) {
  ModuleDevice *module = device->DeviceExtension;
  if (module->linked) IoDeleteSymbolicLink(&module->link);
  if (module->link.Buffer) ExFreePoolWithTag(module->link.Buffer, TIKTAL_SIM_TAG);
  if (module->pipe.Buffer) ExFreePoolWithTag(module->pipe.Buffer, TIKTAL_SIM_TAG);
  IoDeleteDevice(device);
}

static NTSTATUS CreateModule(PDRIVER_OBJECT driver, ULONG index, const KEY_VALUE_FULL_INFORMATION *value) {
  const WCHAR *entry = (const WCHAR *)((const UCHAR *)value + value->DataOffset);
  ULONG entryBytes = value->DataLength;
  while (entryBytes >= sizeof(WCHAR) && entry[entryBytes / sizeof(WCHAR) - 1] == 0) entryBytes -= sizeof(WCHAR);
  if (value->Type != REG_SZ || !ValidName(value->Name, value->NameLength, MaxLinkChars, FALSE) ||
      !ValidName(entry, entryBytes, MaxEntryChars, TRUE))
    return STATUS_INVALID_PARAMETER;

  /* The prefix is 17 characters and the index is below MaxModules, so at most 4 digits follow it;
     index 3 gives "\Device\TiktalSim3". Both buffers have room to spare. */
  WCHAR nameBuffer[48];
  WCHAR digits[12];
  UNICODE_STRING name = {0, sizeof nameBuffer, nameBuffer};
  UNICODE_STRING number = {0, sizeof digits, digits};
  RtlIntegerToUnicodeString(index, 10, &number);
  RtlAppendUnicodeToString(&name, DevicePrefix);
  RtlAppendUnicodeStringToString(&name, &number);

  PDEVICE_OBJECT device;
  NTSTATUS status = IoCreateDevice(driver, sizeof(ModuleDevice), &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  device->Flags |= DO_BUFFERED_IO;
  ModuleDevice *module = device->DeviceExtension;
  RtlZeroMemory(module, sizeof *module);
  /* Subtracting one WCHAR from the array size leaves out the prefix array's terminating NUL. */
  status = Joined(&module->link, LinkPrefix, sizeof LinkPrefix - sizeof(WCHAR), value->Name, value->NameLength);
  if (NT_SUCCESS(status))
    status = Joined(&module->pipe, PipePrefix, sizeof PipePrefix - sizeof(WCHAR), entry, entryBytes);
  if (NT_SUCCESS(status)) status = IoCreateSymbolicLink(&module->link, &name);
  /* RtlZeroMemory left the unallocated buffers null and `linked` FALSE. DeleteModule therefore
     frees only what this call made, whichever step failed. */
  if (!NT_SUCCESS(status)) {
    DeleteModule(device);
    return status;
  }
  /* This is set only once the link exists, so DeleteModule never deletes a link that was not
     created. */
  module->linked = TRUE;
  /* Until this flag is cleared, opens of the device are not let through. */
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

/* Makes the device of every well-formed value of Parameters\Devices; others are passed over. */
static void CreateModules(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  UNICODE_STRING path;
  if (!NT_SUCCESS(Joined(&path, registryPath->Buffer, registryPath->Length, DevicesKey, sizeof DevicesKey - sizeof(WCHAR))))
    return;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
  HANDLE key;
  NTSTATUS status = ZwOpenKey(&key, KEY_READ, &attributes);
  ExFreePoolWithTag(path.Buffer, TIKTAL_SIM_TAG);
  if (!NT_SUCCESS(status)) return;
  /* The buffer holds the header plus the longest allowed name and entry and two more characters. A
     larger value fails to enumerate, gets a status that is not a success, and is passed over. */
  ULONG size = sizeof(KEY_VALUE_FULL_INFORMATION) + (MaxLinkChars + MaxEntryChars + 2) * sizeof(WCHAR);
  KEY_VALUE_FULL_INFORMATION *value = ExAllocatePoolWithTag(NonPagedPool, size, TIKTAL_SIM_TAG);
  /* The value's index is also the device number, so numbers follow the values' order. A value that
     is passed over leaves a gap in the numbering. */
  for (ULONG i = 0; value && i < MaxModules; ++i) {
    ULONG got;
    status = ZwEnumerateValueKey(key, i, KeyValueFullInformation, value, size, &got);
    if (status == STATUS_NO_MORE_ENTRIES) break;
    /* CreateModule's status is dropped, so a malformed value costs only its own device. */
    if (NT_SUCCESS(status)) CreateModule(driver, i, value);
  }
  if (value) ExFreePoolWithTag(value, TIKTAL_SIM_TAG);
  ZwClose(key);
}

/* IoDeleteDevice takes the device out of the driver's list, so each pass advances DeviceObject
   until none are left. */
static void NTAPI Unload(PDRIVER_OBJECT driver) {
  while (driver->DeviceObject) DeleteModule(driver->DeviceObject);
}

static NTSTATUS NTAPI Refuse(PDEVICE_OBJECT device, PIRP irp) {
  (void)device;
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  /* The IRP is completed here, and the same status is returned from the dispatch routine. */
  return STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  /* Every major function is refused first; only create, cleanup, close and device control are then
     sent to the relay. */
  for (ULONG i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) driver->MajorFunction[i] = Refuse;
  driver->MajorFunction[IRP_MJ_CREATE] = RelayCreate;
  driver->MajorFunction[IRP_MJ_CLEANUP] = RelayClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = RelayClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = RelayDeviceControl;
  driver->DriverUnload = Unload;
  CreateModules(driver, registryPath);
  /* The driver loads even when no device was made, for example when the key is missing or holds no
     well-formed value. */
  return STATUS_SUCCESS;
}
